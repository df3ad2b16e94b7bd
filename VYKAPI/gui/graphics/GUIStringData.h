#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

// The toolkit's text: counted 16-bit code units, always followed by a 0 unit. Shared by
// reference and not changed once handed to a component. Length is 16-bit, so a string holds
// at most kMaxLength units; longer input is cut there.
class GUIStringData : public RefCount {
public:
    static constexpr int32_t kMaxLength = 65534;

    GUIStringData();
    GUIStringData(const GUIStringData& other);
    GUIStringData(const GUIStringData* other, int32_t start, int32_t length);
    GUIStringData(const uint16_t* units, int32_t start, int32_t length);
    // Each byte becomes one code unit of the same value (ISO 8859-1).
    explicit GUIStringData(const char* narrow);
    // Up to the first 0 unit.
    explicit GUIStringData(const uint16_t* wide);
    explicit GUIStringData(const std::string& narrow);
    explicit GUIStringData(const std::u16string& wide);
    ~GUIStringData() override;

    // The process-wide shared empty string.
    static GUIStringData* Empty();

    // Sets the length to start + count and writes ch at start .. start + count - 1.
    void Fill(uint16_t ch, int32_t start, int32_t count);
    // Difference of the first unequal pair; a prefix is smaller (-1 / +1); equal gives 0.
    int32_t Compare(const GUIStringData* other) const;
    // Units below 256 become one byte of the same value; any other becomes '?'.
    std::string ToNarrow() const;
    std::u16string ToU16() const;

    const uint16_t* GetChars() const { return mChars.get(); }
    int32_t GetLength() const { return mLength; }
    int32_t GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mLength == 0; }
    uint16_t operator[](int32_t index) const { return mChars[index]; }

    // A string holding a secret (a password box's text) zeroes its units before its block
    // is freed: on release and when Fill grows it. Copies made with the copy and
    // substring constructors are marked too. Other strings pay nothing for it.
    void SetWipeOnRelease(bool wipe) { mWipeOnRelease = wipe; }
    bool GetWipeOnRelease() const { return mWipeOnRelease; }

private:
    void Assign(const uint16_t* units, int32_t length);
    void Reserve(int32_t length);
    void WipeUnits();

    std::unique_ptr<uint16_t[]> mChars;
    uint16_t mLength = 0;
    uint16_t mCapacity = 0;
    bool mWipeOnRelease = false;
};

} // namespace VYKAPI
