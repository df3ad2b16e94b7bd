#include "VYKAPI/gui/graphics/GUIStringData.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "VYKAPI/core/SecureWipe.h"

namespace VYKAPI {

GUIStringData::GUIStringData() {
    Assign(nullptr, 0);
}

GUIStringData::GUIStringData(const GUIStringData& other)
    : RefCount(), mWipeOnRelease(other.mWipeOnRelease) {
    Assign(other.GetChars(), other.GetLength());
}

GUIStringData::GUIStringData(const GUIStringData* other, int32_t start, int32_t length) {
    if (!other) {
        Assign(nullptr, 0);
        return;
    }
    mWipeOnRelease = other->mWipeOnRelease;
    start = std::clamp(start, 0, other->GetLength());
    length = std::clamp(length, 0, other->GetLength() - start);
    Assign(other->GetChars() + start, length);
}

GUIStringData::GUIStringData(const uint16_t* units, int32_t start, int32_t length) {
    // The array carries no size, so the caller must guarantee that length units are readable from
    // start.
    Assign(units ? units + std::max(start, 0) : nullptr, units ? std::max(length, 0) : 0);
}

GUIStringData::GUIStringData(const char* narrow) {
    size_t length = narrow ? std::strlen(narrow) : 0;
    length = std::min<size_t>(length, kMaxLength);
    std::vector<uint16_t> units(length);
    for (size_t i = 0; i < length; ++i) {
        // Going through uint8_t prevents sign extension where char is signed: byte 0xE9 becomes
        // 0x00E9 rather than 0xFFE9.
        units[i] = static_cast<uint8_t>(narrow[i]);
    }
    Assign(units.data(), static_cast<int32_t>(length));
}

GUIStringData::GUIStringData(const uint16_t* wide) {
    size_t length = 0;
    while (wide && wide[length] != 0 && length < static_cast<size_t>(kMaxLength)) {
        ++length;
    }
    Assign(wide, static_cast<int32_t>(length));
}

GUIStringData::GUIStringData(const std::string& narrow) {
    size_t length = std::min<size_t>(narrow.size(), kMaxLength);
    std::vector<uint16_t> units(length);
    for (size_t i = 0; i < length; ++i) {
        units[i] = static_cast<uint8_t>(narrow[i]);
    }
    Assign(units.data(), static_cast<int32_t>(length));
}

GUIStringData::GUIStringData(const std::u16string& wide) {
    size_t length = std::min<size_t>(wide.size(), kMaxLength);
    Assign(reinterpret_cast<const uint16_t*>(wide.data()), static_cast<int32_t>(length));
}

GUIStringData::~GUIStringData() {
    if (mWipeOnRelease) {
        WipeUnits();
    }
}

void GUIStringData::WipeUnits() {
    if (mChars) {
        SecureWipe(mChars.get(), sizeof(uint16_t) * mCapacity);
    }
}

GUIStringData* GUIStringData::Empty() {
    // Never freed: components hold it from static construction to static destruction.
    static GUIStringData* empty = [] {
        GUIStringData* text = new GUIStringData();
        // This reference is never given back, so balanced AddRef and Release calls by holders
        // cannot bring the count to zero.
        text->AddRef();
        return text;
    }();
    return empty;
}

void GUIStringData::Reserve(int32_t length) {
    if (length + 1 <= mCapacity) {
        return;
    }
    std::unique_ptr<uint16_t[]> chars(new uint16_t[length + 1]);
    if (mChars) {
        std::memcpy(chars.get(), mChars.get(), sizeof(uint16_t) * (mLength + 1));
        if (mWipeOnRelease) {
            WipeUnits();
        }
    }
    mChars = std::move(chars);
    mCapacity = static_cast<uint16_t>(length + 1);
}

void GUIStringData::Assign(const uint16_t* units, int32_t length) {
    // The limit also keeps length + 1 at 65535 or less, the largest value the 16-bit mCapacity can
    // hold.
    length = std::clamp(length, 0, kMaxLength);
    mChars.reset(new uint16_t[length + 1]);
    if (length > 0) {
        std::memcpy(mChars.get(), units, sizeof(uint16_t) * length);
    }
    mChars[length] = 0;
    mLength = static_cast<uint16_t>(length);
    mCapacity = static_cast<uint16_t>(length + 1);
}

// Anything after the filled part is cut off: on "abcdef", start 2 and count 3 with 'x' leave
// "abxxx". On "ab", start 4 and count 1 give "ab", two spaces and "x".
void GUIStringData::Fill(uint16_t ch, int32_t start, int32_t count) {
    start = std::clamp(start, 0, kMaxLength);
    count = std::clamp(count, 0, kMaxLength - start);
    int32_t newLength = start + count;
    Reserve(newLength);
    // Units between the old end and start (when start lies past it) read as spaces rather
    // than leftover memory.
    for (int32_t i = mLength; i < start; ++i) {
        mChars[i] = ' ';
    }
    for (int32_t i = start; i < newLength; ++i) {
        mChars[i] = ch;
    }
    mChars[newLength] = 0;
    mLength = static_cast<uint16_t>(newLength);
}

int32_t GUIStringData::Compare(const GUIStringData* other) const {
    // A null argument compares like an empty string; common is then 0, so other is not
    // dereferenced in the loop.
    int32_t otherLength = other ? other->GetLength() : 0;
    int32_t common = std::min<int32_t>(mLength, otherLength);
    for (int32_t i = 0; i < common; ++i) {
        if (mChars[i] != other->mChars[i]) {
            return static_cast<int32_t>(mChars[i]) - static_cast<int32_t>(other->mChars[i]);
        }
    }
    if (mLength == otherLength) {
        return 0;
    }
    return mLength < otherLength ? -1 : 1;
}

std::string GUIStringData::ToNarrow() const {
    std::string narrow(mLength, '?');
    for (int32_t i = 0; i < mLength; ++i) {
        if (mChars[i] < 256) {
            narrow[i] = static_cast<char>(mChars[i]);
        }
    }
    return narrow;
}

std::u16string GUIStringData::ToU16() const {
    return std::u16string(reinterpret_cast<const char16_t*>(mChars.get()), mLength);
}

} // namespace VYKAPI
