#include "VYKAPI/crypto/BigInteger.h"

#include "VYKAPI/crypto/VectorProducts.h"
#include "VYKAPI/crypto/WordArithmetic.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace VYKAPI {

namespace {

using namespace words;

const char* const kAliasMessage = "Result must not be either Parameter (a or b)";

} // namespace

const BigInteger BigInteger::ZERO;
const BigInteger BigInteger::ONE(1);

BigInteger::BigInteger() = default;

BigInteger::BigInteger(int32_t value) {
    if (value != 0) {
        mNegative = value < 0;
        // Negating after the conversion to unsigned also works for the smallest int32_t, whose
        // magnitude 0x80000000 has no positive int32_t form.
        mWords[0] = mNegative ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
        mLength = 1;
    }
}

BigInteger::BigInteger(const BigInteger& other) {
    grow(other.mCapacity, false);
    std::memcpy(mWords, other.mWords, sizeof(u32) * other.mLength);
    mLength = other.mLength;
    mNegative = other.mNegative;
}

// Swapping with the new, still empty object takes over the storage without copying and leaves the
// source as zero.
BigInteger::BigInteger(BigInteger&& other) noexcept {
    swap(other);
}

BigInteger::BigInteger(const ByteString& bytes) {
    fromBytes(bytes);
}

BigInteger::BigInteger(const uint8_t* bytes, size_t length) {
    fromBytes(bytes, length);
}

BigInteger& BigInteger::operator=(const BigInteger& other) {
    if (this != &other) {
        // The storage is kept when it already holds the value: assignments inside the
        // arithmetic loops would otherwise reallocate every time.
        if (mCapacity < other.mLength) {
            grow(other.mCapacity, false);
        }
        std::memcpy(mWords, other.mWords, sizeof(u32) * other.mLength);
        mLength = other.mLength;
        mNegative = other.mNegative;
    }
    return *this;
}

// The source receives this object's old value and storage, which are released when the source is
// destroyed or overwritten.
BigInteger& BigInteger::operator=(BigInteger&& other) noexcept {
    if (this != &other) {
        swap(other);
    }
    return *this;
}

BigInteger::~BigInteger() {
    if (mWords != mInline) {
        delete[] mWords;
    }
}

// Heap blocks change hands by pointer, but an inline buffer is part of its object and cannot. So
// the inline words are exchanged by value, and a side that receives an inline value must point at
// its own buffer, never at the other object's.
void BigInteger::swap(BigInteger& other) noexcept {
    const bool thisInline = mWords == mInline;
    const bool otherInline = other.mWords == other.mInline;
    u32* thisHeap = thisInline ? nullptr : mWords;
    u32* otherHeap = otherInline ? nullptr : other.mWords;
    for (int i = 0; i < kInlineWords; ++i) {
        std::swap(mInline[i], other.mInline[i]);
    }
    mWords = otherInline ? mInline : otherHeap;
    other.mWords = thisInline ? other.mInline : thisHeap;
    std::swap(mCapacity, other.mCapacity);
    std::swap(mLength, other.mLength);
    std::swap(mNegative, other.mNegative);
}

// Makes room for the given number of words and leaves mLength alone. With keep set to false the
// old words may be lost, so the caller has to write the words and set the length itself. Storage
// may move, which is why callers fetch word pointers only after this call. The new block is
// allocated before the old one is freed, so a failed allocation leaves the value intact.
void BigInteger::grow(int words, bool keep) {
    if (words <= mCapacity) {
        return;
    }
    if (words > kMaxWords) {
        throw ArithmeticException("BigInteger: value too large");
    }
    const int capacity = words + kGrowthSlack;
    u32* storage = new u32[capacity]();
    if (keep) {
        std::memcpy(storage, mWords, sizeof(u32) * mLength);
    }
    if (mWords != mInline) {
        delete[] mWords;
    }
    mWords = storage;
    mCapacity = static_cast<uint16_t>(capacity);
}

// Restores the normal form that the rest of the class counts on: a nonzero top word, or length
// zero with no sign for the value zero. Code that writes words directly must call it before the
// value is compared or measured.
void BigInteger::trim() {
    while (mLength > 0 && mWords[mLength - 1] == 0) {
        --mLength;
    }
    if (mLength == 0) {
        mNegative = false;
    }
}

void BigInteger::setZero() {
    mLength = 0;
    mNegative = false;
}

// Reads an unsigned big-endian number. Leading zero bytes are skipped first, so padding does not
// count against the size limit. The five bytes 01 02 03 04 05 become two words, 0x02030405 and
// then 0x01.
void BigInteger::fromBytes(const uint8_t* bytes, size_t length) {
    while (length > 0 && *bytes == 0) {
        ++bytes;
        --length;
    }
    const size_t words = (length + 3) / 4;
    if (words > static_cast<size_t>(kMaxWords)) {
        throw ArithmeticException("BigInteger: value too large");
    }
    grow(static_cast<int>(words), false);
    std::memset(mWords, 0, sizeof(u32) * words);
    for (size_t i = 0; i < length; ++i) {
        const size_t fromEnd = length - 1 - i;
        mWords[fromEnd / 4] |= static_cast<u32>(bytes[i]) << (8 * (fromEnd % 4));
    }
    mLength = static_cast<uint16_t>(words);
    mNegative = false;
    trim();
}

// Writes the magnitude big-endian and returns its byte count, which can differ from the size of
// out. A non-negative value whose top bit is set gets a leading zero byte, so 128 is written as 00
// 80, and zero is written as a single 00 with a return of 0.
int BigInteger::toBytes(ByteString& out) const {
    const int bytes = byteLength();
    if (bytes == 0) {
        out.assign(1, 0);
        return 0;
    }
    const size_t topByte = static_cast<size_t>(bytes - 1);
    const bool signByte = !mNegative && ((mWords[topByte / 4] >> (8 * (topByte % 4))) & 0x80);
    const size_t extra = signByte ? 1 : 0;
    out.assign(static_cast<size_t>(bytes) + extra, 0);
    for (size_t i = 0; i < static_cast<size_t>(bytes); ++i) {
        out[extra + topByte - i] = static_cast<uint8_t>(mWords[i / 4] >> (8 * (i % 4)));
    }
    return bytes;
}

int BigInteger::bitLength() const {
    if (mLength == 0) {
        return 0;
    }
    // Counting leading zeros is undefined for a zero word, so this needs a trimmed value. For 5
    // the top word has 29 leading zeros, giving 3 bits.
    return (mLength - 1) * 32 + (32 - __builtin_clz(mWords[mLength - 1]));
}

bool BigInteger::testBit(int index) const {
    if (index < 0 || index / 32 >= mLength) {
        return false;
    }
    return (mWords[index / 32] >> (index % 32)) & 1;
}

// Sets a bit only within the words already in use; an index beyond them is ignored and the number
// does not grow.
void BigInteger::setBit(int index) {
    if (index < 0 || index / 32 >= mLength) {
        return;
    }
    mWords[index / 32] |= 1u << (index % 32);
}

// Comparing lengths first is valid only because trimmed values have a nonzero top word.
int BigInteger::compareMagnitude(const BigInteger& a, const BigInteger& b) {
    if (a.mLength != b.mLength) {
        return a.mLength > b.mLength ? 1 : -1;
    }
    for (int i = a.mLength - 1; i >= 0; --i) {
        if (a.mWords[i] != b.mWords[i]) {
            return a.mWords[i] > b.mWords[i] ? 1 : -1;
        }
    }
    return 0;
}

int BigInteger::compare(const BigInteger& a, const BigInteger& b) {
    const bool aNegative = a.mNegative && a.mLength > 0;
    const bool bNegative = b.mNegative && b.mLength > 0;
    if (aNegative != bNegative) {
        return aNegative ? -1 : 1;
    }
    const int magnitude = compareMagnitude(a, b);
    return aNegative ? -magnitude : magnitude;
}

void BigInteger::addMagnitudes(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    const BigInteger& longer = a.mLength >= b.mLength ? a : b;
    const BigInteger& shorter = a.mLength >= b.mLength ? b : a;
    const int n = longer.mLength;
    const int common = shorter.mLength;
    r.grow(n + 1, true);
    const u32* lw = longer.mWords;
    const u32* sw = shorter.mWords;
    u32* rw = r.mWords;
    u64 carry = 0;
    int i = 0;
    for (; i < common; ++i) {
        carry += static_cast<u64>(lw[i]) + sw[i];
        rw[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    for (; i < n; ++i) {
        carry += lw[i];
        rw[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    rw[n] = static_cast<u32>(carry);
    r.mLength = static_cast<uint16_t>(n + 1);
    r.trim();
}

void BigInteger::subMagnitudes(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    const int al = a.mLength;
    const int bl = b.mLength;
    r.grow(al, true);
    const u32* aw = a.mWords;
    const u32* bw = b.mWords;
    u32* rw = r.mWords;
    u64 borrow = 0;
    int i = 0;
    for (; i < bl; ++i) {
        const u64 t = static_cast<u64>(aw[i]) - bw[i] - borrow;
        rw[i] = static_cast<u32>(t);
        borrow = t >> 63;
    }
    for (; i < al; ++i) {
        const u64 t = static_cast<u64>(aw[i]) - borrow;
        rw[i] = static_cast<u32>(t);
        borrow = t >> 63;
    }
    r.mLength = static_cast<uint16_t>(al);
    r.trim();
}

// The sign of b comes as a separate argument so that sub can flip it without copying b. Equal
// signs add magnitudes; different signs subtract the smaller from the larger and take the larger
// one's sign. For 3 - 5 the call sees 3 and a negative 5, computes 5 - 3 = 2 and returns -2.
void BigInteger::addSigned(BigInteger& r, const BigInteger& a, const BigInteger& b,
                           bool bNegative) {
    if (a.isZero()) {
        r = b;
        // sub passes a set sign for b = 0, so zero is tested here to avoid a negative zero.
        r.mNegative = bNegative && !b.isZero();
        return;
    }
    if (b.isZero()) {
        r = a;
        return;
    }
    const bool aNegative = a.mNegative;
    if (aNegative == bNegative) {
        addMagnitudes(r, a, b);
        r.mNegative = aNegative;
    } else {
        const int order = compareMagnitude(a, b);
        if (order == 0) {
            r.setZero();
        } else if (order > 0) {
            subMagnitudes(r, a, b);
            r.mNegative = aNegative;
        } else {
            subMagnitudes(r, b, a);
            r.mNegative = bNegative;
        }
    }
    if (r.mLength == 0) {
        r.mNegative = false;
    }
}

void BigInteger::add(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    addSigned(r, a, b, b.mNegative);
}

void BigInteger::sub(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    addSigned(r, a, b, !b.mNegative);
}

void BigInteger::shiftLeft(BigInteger& r, const BigInteger& a, int bits) {
    if (bits < 0) {
        shiftRight(r, a, -bits);
        return;
    }
    if (a.isZero()) {
        r.setZero();
        return;
    }
    const int n = a.mLength;
    const int wordShift = bits / 32;
    const int bitShift = bits % 32;
    const int length = n + wordShift + 1;
    r.grow(length, true);
    const u32* aw = a.mWords;
    u32* rw = r.mWords;
    // Whole-word shifts are handled apart because the other branch would shift a 32-bit word by
    // 32, which is undefined. Both branches run from the top word down so that r may be a.
    // Shifting 1 by 35 means one word and 3 bits, giving the words {0, 8}.
    if (bitShift == 0) {
        for (int i = n - 1; i >= 0; --i) {
            rw[i + wordShift] = aw[i];
        }
        rw[n + wordShift] = 0;
    } else {
        rw[n + wordShift] = aw[n - 1] >> (32 - bitShift);
        for (int i = n - 1; i >= 1; --i) {
            rw[i + wordShift] = (aw[i] << bitShift) | (aw[i - 1] >> (32 - bitShift));
        }
        rw[wordShift] = aw[0] << bitShift;
    }
    std::memset(rw, 0, sizeof(u32) * static_cast<size_t>(wordShift));
    r.mLength = static_cast<uint16_t>(length);
    r.mNegative = a.mNegative;
    r.trim();
}

void BigInteger::shiftRight(BigInteger& r, const BigInteger& a, int bits) {
    if (bits < 0) {
        shiftLeft(r, a, -bits);
        return;
    }
    const int n = a.mLength;
    const int wordShift = bits / 32;
    const int bitShift = bits % 32;
    if (wordShift >= n) {
        r.setZero();
        return;
    }
    const int length = n - wordShift;
    r.grow(length, true);
    const u32* aw = a.mWords;
    u32* rw = r.mWords;
    const u32* from = aw + wordShift;
    if (bitShift == 0) {
        std::memmove(rw, from, sizeof(u32) * static_cast<size_t>(length));
    } else {
        for (int i = 0; i < length - 1; ++i) {
            rw[i] = (from[i] >> bitShift) | (from[i + 1] << (32 - bitShift));
        }
        rw[length - 1] = from[length - 1] >> bitShift;
    }
    r.mLength = static_cast<uint16_t>(length);
    r.mNegative = a.mNegative;
    r.trim();
}

void BigInteger::mul(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    if (&r == &a || &r == &b) {
        throw ArithmeticException(kAliasMessage);
    }
    if (a.isZero() || b.isZero()) {
        r.setZero();
        return;
    }
    const int length = a.mLength + b.mLength;
    // The old words of r can go, since r has been shown to be neither operand.
    r.grow(length, false);
    schoolbookMultiply(r.mWords, a.mWords, a.mLength, b.mWords, b.mLength);
    r.mLength = static_cast<uint16_t>(length);
    r.mNegative = a.mNegative != b.mNegative;
    r.trim();
}

void BigInteger::fastMul(BigInteger& r, const BigInteger& a, const BigInteger& b,
                         uint32_t* workspace, size_t workspaceWords) {
    if (&r == &a || &r == &b) {
        throw ArithmeticException(kAliasMessage);
    }
    if (a.isZero() || b.isZero()) {
        r.setZero();
        return;
    }
    // karatsuba takes its size from the first operand and lets only the second be shorter, so the
    // longer one goes first. The result needs room for 2n words even if b is short, because the
    // recursion clears the unused top words too.
    const BigInteger* longer = &a;
    const BigInteger* shorter = &b;
    if (shorter->mLength > longer->mLength) {
        std::swap(longer, shorter);
    }
    const int n = longer->mLength;
    r.grow(2 * n, false);
    std::unique_ptr<u32[]> ownWorkspace;
    // A missing or too small workspace is replaced by one allocated for this call. Passing 3n
    // words or more, n being the longer operand's length, saves that allocation in loops.
    if (workspace == nullptr || workspaceWords < static_cast<size_t>(3 * n)) {
        ownWorkspace.reset(new u32[static_cast<size_t>(3 * n)]);
        workspace = ownWorkspace.get();
    }
    // Squaring is recognised by address, so equal values held in two objects take the general
    // path.
    if (&a == &b) {
        karatsubaSquare(r.mWords, workspace, a.mWords, n);
    } else {
        karatsuba(r.mWords, workspace, longer->mWords, shorter->mWords, n, shorter->mLength);
    }
    r.mLength = static_cast<uint16_t>(a.mLength + b.mLength);
    r.mNegative = a.mNegative != b.mNegative;
    r.trim();
}

void BigInteger::mod(BigInteger& r, const BigInteger& a, const BigInteger& m) {
    if (&r == &m) {
        throw ArithmeticException("Result must not be the same object as m");
    }
    // There is no remainder modulo zero; the value is left as it is.
    if (m.isZero()) {
        r = a;
        return;
    }
    const bool negative = a.mNegative;
    const int shift = a.bitLength() - m.bitLength();
    r = a;
    if (compareMagnitude(a, m) < 0) {
        if (negative) {
            subMagnitudes(r, m, r);
            r.mNegative = false;
        }
        return;
    }
    r.mNegative = false;
    // t = m << shift, halved after each step: step i compares with m << (shift - i).
    for (int i = 0; i <= shift; ++i) {
        const int tShift = shift - i;
        if (compareWithShifted(r.mWords, r.mLength, m.mWords, m.mLength, tShift) >= 0) {
            subtractShifted(r.mWords, r.mLength, m.mWords, m.mLength, tShift);
            r.trim();
        }
    }
    if (negative && !r.isZero()) {
        subMagnitudes(r, m, r);
        r.mNegative = false;
    }
}

void BigInteger::div(BigInteger* q, BigInteger* r, const BigInteger& a, const BigInteger& b) {
    if (b.isZero()) {
        throw ArithmeticException("div: Divide by zero");
    }
    if (compare(a, b) < 0) {
        if (r != nullptr) {
            *r = a;
        }
        if (q != nullptr) {
            q->setZero();
        }
        return;
    }
    // Shift-and-subtract on magnitudes, one quotient bit per step. The results are
    // built in the caller's objects when they are not operands (their storage is then
    // reused from call to call), else in locals.
    BigInteger localQuotient;
    BigInteger localRemainder;
    const bool quotientInPlace = q != nullptr && q != &a && q != &b && q != r;
    const bool remainderInPlace = r != nullptr && r != &a && r != &b;
    BigInteger& quotient = quotientInPlace ? *q : localQuotient;
    BigInteger& remainder = remainderInPlace ? *r : localRemainder;
    const bool negativeQuotient = a.mNegative != b.mNegative;
    const bool negativeRemainder = a.mNegative;
    const int shift = a.bitLength() - b.bitLength();
    remainder = a;
    remainder.mNegative = false;
    quotient.setZero();
    if (shift >= 0) {
        const int words = shift / 32 + 1;
        quotient.grow(words, false);
        std::memset(quotient.mWords, 0, sizeof(u32) * static_cast<size_t>(words));
        quotient.mLength = static_cast<uint16_t>(words);
        // t = b << shift, halved after each step: step i compares with b << (shift - i)
        // and gives quotient bit shift - i.
        for (int i = 0; i <= shift; ++i) {
            const int bit = shift - i;
            if (compareWithShifted(remainder.mWords, remainder.mLength, b.mWords, b.mLength, bit) >=
                0) {
                quotient.mWords[bit / 32] |= 1u << (bit % 32);
                subtractShifted(remainder.mWords, remainder.mLength, b.mWords, b.mLength, bit);
                remainder.trim();
            }
        }
        quotient.trim();
    }
    remainder.mNegative = negativeRemainder;
    remainder.trim();
    quotient.mNegative = negativeQuotient && !quotient.isZero();
    if (q != nullptr && !quotientInPlace) {
        q->swap(quotient);
    }
    if (r != nullptr && !remainderInPlace) {
        r->swap(remainder);
    }
}

// Computes 2^(2 * bits) / m, rounded down, and returns the k that modMulRecip needs with it. For m
// = 5, bits is 3, the reciprocal is 64 / 5 = 12 and k is 4. A zero m makes div throw.
int BigInteger::recip(BigInteger& r, const BigInteger& m) {
    const int bits = m.bitLength();
    BigInteger power;
    shiftLeft(power, ONE, 2 * bits);
    div(&r, nullptr, power, m);
    return bits + 1;
}

struct BigInteger::BarrettScratch {
    BigInteger product;
    BigInteger estimate;
    BigInteger scaled;
    // Whether (reciprocal, k) is exactly m's and every product reduced is below 2^(2k-2):
    // then t - u is known to lie in [0, 4m), and only its low words are computed.
    bool exactReciprocal = false;
};

bool BigInteger::isReciprocalOf(const BigInteger& reciprocal, int k, const BigInteger& m,
                                BarrettScratch& scratch, uint32_t* workspace,
                                size_t workspaceWords) {
    if (m.mNegative || m.isZero() || reciprocal.mNegative || k != m.bitLength() + 1) {
        return false;
    }
    // reciprocal = floor(2^(2b) / m) exactly when 0 <= 2^(2b) - reciprocal * m < m. The
    // step's temporaries and workspace serve, so that the check allocates nothing of its own.
    BigInteger& product = scratch.product;
    BigInteger& power = scratch.estimate;
    if (reciprocal.isZero()) {
        product.setZero();
    } else {
        fastMul(product, reciprocal, m, workspace, workspaceWords);
    }
    shiftLeft(power, ONE, 2 * (k - 1));
    sub(power, power, product);
    return !power.mNegative && compare(power, m) < 0;
}

bool BigInteger::lowDifference(BigInteger& r, const BigInteger& product, const BigInteger& quotient,
                               const BigInteger& m, uint32_t* workspace) {
    // r = t - q m, known to lie in [0, 4m), from the low n words L of q m: with t = T 2^(32n)
    // + t_low and q m = H 2^(32n) + L, r = (T - H) 2^(32n) + (t_low - L), so T - H is 0 to 4
    // (t_low - L lies within one 2^(32n) of zero, and 4m < 4 * 2^(32n)). It is found
    // modulo 2^32 - 1, where 2^(32n) is 1 and q m is the product of the residues:
    // T - H = T - q m + L.
    const int n = m.mLength;
    u32* q = workspace;
    u32* low = workspace + n;
    u32* scratch = workspace + 2 * n;
    std::memcpy(q, quotient.mWords, sizeof(u32) * quotient.mLength);
    std::memset(q + quotient.mLength, 0, sizeof(u32) * static_cast<size_t>(n - quotient.mLength));
    if (!lowProductAtFixedSize(low, scratch, q, m.mWords, n)) {
        return false;
    }
    constexpr u64 kModulus = 0xFFFFFFFFu;
    const int topWords = std::max(product.mLength - n, 0);
    const u64 top = residue(product.mWords + n, topWords);
    u64 qm = residue(q, n) * residue(m.mWords, n);
    qm = (qm & kModulus) + (qm >> 32);
    qm = (qm & kModulus) + (qm >> 32);
    qm %= kModulus;
    const u64 difference = (top + kModulus - qm + residue(low, n)) % kModulus;
    if (difference > 4) {
        return false; // not a difference in [0, 4m): take the whole product
    }
    r.grow(n + 1, false);
    // t's low words, zero-extended to n (the words beyond its length are not its own).
    const u32* t = product.mWords;
    if (product.mLength < n) {
        std::memcpy(q, product.mWords, sizeof(u32) * product.mLength);
        std::memset(q + product.mLength, 0, sizeof(u32) * static_cast<size_t>(n - product.mLength));
        t = q;
    }
    unsigned char borrow = 0;
    int i = 0;
    if constexpr (kWordPairs) {
        for (; i + 1 < n; i += 2) {
            storePair(r.mWords + i, subBorrow(loadPair(t + i), loadPair(low + i), borrow));
        }
    }
    for (; i < n; ++i) {
        const u64 word = static_cast<u64>(t[i]) - low[i] - borrow;
        r.mWords[i] = static_cast<u32>(word);
        borrow = static_cast<unsigned char>(word >> 63);
    }
    r.mWords[n] = static_cast<u32>(difference - borrow);
    r.mLength = static_cast<uint16_t>(n + 1);
    r.mNegative = false;
    r.trim();
    return true;
}

void BigInteger::modMulRecip(BigInteger& r, const BigInteger& a, const BigInteger& b,
                             const BigInteger& m, const BigInteger& reciprocal, int k,
                             uint32_t* workspace, size_t workspaceWords) {
    BarrettScratch scratch;
    modMulRecip(r, a, b, m, reciprocal, k, workspace, workspaceWords, scratch);
}

void BigInteger::modMulRecip(BigInteger& r, const BigInteger& a, const BigInteger& b,
                             const BigInteger& m, const BigInteger& reciprocal, int k,
                             uint32_t* workspace, size_t workspaceWords, BarrettScratch& scratch) {
    BigInteger& product = scratch.product;
    BigInteger& estimate = scratch.estimate;
    BigInteger& scaled = scratch.scaled;
    fastMul(product, a, b, workspace, workspaceWords);
    shiftRight(estimate, product, k - 1);
    fastMul(scaled, estimate, reciprocal, workspace, workspaceWords);
    shiftRight(scaled, scaled, k - 1);
    const int n = m.mLength;
    if (scratch.exactReciprocal && n >= 16 && workspace != nullptr &&
        workspaceWords >= 4 * static_cast<size_t>(n) && scaled.mLength <= n &&
        lowDifference(r, product, scaled, m, workspace)) {
        // done from the low words of u * m
    } else if (scratch.exactReciprocal) {
        fastMul(estimate, scaled, m, workspace, workspaceWords);
        // 0 <= t - u < 4m < 2^(32 (n + 1)) for m of n words: the difference of the low
        // n + 1 words, modulo 2^(32 (n + 1)), is the whole difference.
        const int words = m.mLength + 1;
        r.grow(words, false);
        u64 borrow = 0;
        for (int i = 0; i < words; ++i) {
            const u64 t = static_cast<u64>(product.word(i)) - estimate.word(i) - borrow;
            r.mWords[i] = static_cast<u32>(t);
            borrow = t >> 63;
        }
        r.mLength = static_cast<uint16_t>(words);
        r.mNegative = false;
        r.trim();
    } else {
        fastMul(estimate, scaled, m, workspace, workspaceWords);
        sub(r, product, estimate);
    }
    // The estimate of the quotient is at most a few units low, never high; a reciprocal
    // that does not belong to m shows as a negative difference (a reciprocal of a
    // smaller modulus overestimates) or as a remainder that three corrections cannot
    // bring below m.
    if (r.isNegative()) {
        throw ArithmeticException("modMulRecip");
    }
    for (int corrections = 0; compare(r, m) >= 0; ++corrections) {
        if (corrections == 3) {
            throw ArithmeticException("modMulRecip");
        }
        sub(r, r, m);
    }
}

void BigInteger::modExp(BigInteger& r, const BigInteger& base, const BigInteger& exp,
                        const BigInteger& m, const BigInteger& reciprocal, int k) {
    BigInteger square;
    mod(square, base, m);
    BigInteger result = exp.testBit(0) ? square : ONE;
    const size_t workspaceWords = 6 * static_cast<size_t>(std::max<int>(m.mLength, 1));
    std::unique_ptr<u32[]> workspace(new u32[workspaceWords]);
    BarrettScratch scratch;
    // Every product here is of two values below m (or of 1 and one), so below 2^(2k-2).
    scratch.exactReciprocal =
        isReciprocalOf(reciprocal, k, m, scratch, workspace.get(), workspaceWords);
    const int bits = exp.bitLength();
    for (int i = 1; i < bits; ++i) {
        modMulRecip(square, square, square, m, reciprocal, k, workspace.get(), workspaceWords,
                    scratch);
        if (exp.testBit(i)) {
            modMulRecip(result, result, square, m, reciprocal, k, workspace.get(), workspaceWords,
                        scratch);
        }
    }
    workspace.reset();
    if (exp.mNegative) {
        inverseModN(result, result, m);
    }
    r.swap(result);
}

void BigInteger::powerTable(std::vector<BigInteger>& powers, const BigInteger& base,
                            const BigInteger& m, const BigInteger& reciprocal, int k,
                            int exponentBits) {
    const int count = std::max(1, (exponentBits + kPowerDigitBits - 1) / kPowerDigitBits);
    powers.clear();
    powers.resize(static_cast<size_t>(count));
    mod(powers[0], base, m);
    const size_t workspaceWords = 6 * static_cast<size_t>(std::max<int>(m.mLength, 1));
    std::unique_ptr<u32[]> workspace(new u32[workspaceWords]);
    BarrettScratch scratch;
    for (size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1];
        for (int s = 0; s < kPowerDigitBits; ++s) {
            modMulRecip(powers[i], powers[i], powers[i], m, reciprocal, k, workspace.get(),
                        workspaceWords, scratch);
        }
    }
}

void BigInteger::modExpTable(BigInteger& r, const std::vector<BigInteger>& powers,
                             const BigInteger& exp, const BigInteger& m,
                             const BigInteger& reciprocal, int k) {
    const int digits = static_cast<int>(powers.size());
    if (exp.mNegative || exp.bitLength() > digits * kPowerDigitBits) {
        throw ArithmeticException("modExpTable");
    }
    auto digit = [&exp](int i) {
        const int bit = i * kPowerDigitBits; // digits never straddle a word
        return static_cast<int>((exp.word(bit / 32) >> (bit % 32)) & ((1u << kPowerDigitBits) - 1));
    };
    const size_t workspaceWords = 6 * static_cast<size_t>(std::max<int>(m.mLength, 1));
    std::unique_ptr<u32[]> workspace(new u32[workspaceWords]);
    BarrettScratch scratch;
    // result = product over d of (product of the powers whose digit is at least d): each
    // power is then taken as often as its digit says.
    BigInteger result;
    BigInteger partial;
    bool resultIsOne = true;
    bool partialIsOne = true;
    for (int d = (1 << kPowerDigitBits) - 1; d >= 1; --d) {
        for (int i = 0; i < digits; ++i) {
            if (digit(i) != d) {
                continue;
            }
            if (partialIsOne) {
                partial = powers[static_cast<size_t>(i)];
                partialIsOne = false;
            } else {
                modMulRecip(partial, partial, powers[static_cast<size_t>(i)], m, reciprocal, k,
                            workspace.get(), workspaceWords, scratch);
            }
        }
        if (partialIsOne) {
            continue;
        }
        if (resultIsOne) {
            result = partial;
            resultIsOne = false;
        } else {
            modMulRecip(result, result, partial, m, reciprocal, k, workspace.get(), workspaceWords,
                        scratch);
        }
    }
    if (resultIsOne) {
        result = ONE;
    }
    r.swap(result);
}

void BigInteger::gcd(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    // Stein's binary method. Runs of halvings are taken in one shift each: the other
    // value is odd meanwhile, so the result is the same as halving bit by bit.
    BigInteger u(a);
    BigInteger v(b);
    u.mNegative = false;
    v.mNegative = false;
    // u is kept as the larger value here and at the end of each round. The subtraction needs that
    // order, and it makes v the one that reaches zero and ends the loop.
    if (compareMagnitude(u, v) < 0) {
        u.swap(v);
    }
    int commonTwos = 0;
    // Needs a nonzero argument, or the scan would run past the words. Inside the loop this holds
    // because v is nonzero and u is at least v.
    auto trailingZeros = [](const BigInteger& x) {
        int count = 0;
        int i = 0;
        while (x.mWords[i] == 0) {
            count += 32;
            ++i;
        }
        return count + __builtin_ctz(x.mWords[i]);
    };
    while (!v.isZero()) {
        const bool uEven = !u.testBit(0);
        const bool vEven = !v.testBit(0);
        if (uEven && vEven) {
            const int both = std::min(trailingZeros(u), trailingZeros(v));
            shiftRight(u, u, both);
            shiftRight(v, v, both);
            commonTwos += both;
        } else if (uEven) {
            shiftRight(u, u, trailingZeros(u));
        } else if (vEven) {
            shiftRight(v, v, trailingZeros(v));
        } else {
            // The difference of two odd numbers is even, so halving it loses nothing, and the odd
            // v shares no factor 2 with it.
            subMagnitudes(u, u, v);
            shiftRight(u, u, 1);
        }
        if (compareMagnitude(u, v) < 0) {
            u.swap(v);
        }
    }
    // Puts back the factors of 2 that both values shared. For 18 and 12 one common 2 is taken out,
    // the odd parts reduce to 3, and 3 << 1 gives 6.
    shiftLeft(r, u, commonTwos);
}

void BigInteger::inverseModN(BigInteger& r, const BigInteger& a, const BigInteger& m) {
    if (a.mNegative || m.mNegative) {
        throw ArithmeticException("inverseModN");
    }
    // Extended Euclid on (m, a), carrying only the coefficient of a.
    BigInteger r0(m);
    BigInteger r1(a);
    BigInteger t0;
    BigInteger t1(1);
    BigInteger quotient;
    BigInteger remainder;
    BigInteger product;
    // Each remainder stays congruent to its coefficient times a, modulo m, so when the remainder
    // is 1 its coefficient is the inverse. That requires a and m to be coprime. For a = 3 and m =
    // 7 the loop ends with t0 = -2, and adding m gives 5, as 3 * 5 = 15 leaves 1.
    while (!r1.isZero()) {
        div(&quotient, &remainder, r0, r1);
        // The swaps move each pair along one step without copying, and the spent values leave
        // their storage to remainder and product for the next round.
        r0.swap(r1);
        r1.swap(remainder);
        mul(product, quotient, t1);
        sub(product, t0, product);
        t0.swap(t1);
        t1.swap(product);
    }
    if (t0.mNegative) {
        add(t0, t0, m);
    }
    r.swap(t0);
}

// The member forms compute into a fresh local, so the result is never the same object as an
// operand and the aliasing checks of the static functions cannot fire.
BigInteger BigInteger::add(const BigInteger& b) const {
    BigInteger r;
    add(r, *this, b);
    return r;
}

BigInteger BigInteger::sub(const BigInteger& b) const {
    BigInteger r;
    sub(r, *this, b);
    return r;
}

BigInteger BigInteger::mod(const BigInteger& m) const {
    BigInteger r;
    mod(r, *this, m);
    return r;
}

BigInteger BigInteger::gcd(const BigInteger& b) const {
    BigInteger r;
    if (compare(*this, b) >= 0) {
        gcd(r, *this, b);
    } else {
        gcd(r, b, *this);
    }
    return r;
}

BigInteger BigInteger::modExp(const BigInteger& exp, const BigInteger& m,
                              const BigInteger& reciprocal, int k) const {
    BigInteger r;
    modExp(r, *this, exp, m, reciprocal, k);
    return r;
}

BigInteger BigInteger::modMulRecip(const BigInteger& b, const BigInteger& m,
                                   const BigInteger& reciprocal, int k) const {
    BigInteger r;
    modMulRecip(r, *this, b, m, reciprocal, k);
    return r;
}

BigInteger BigInteger::inverseModN(const BigInteger& m) const {
    BigInteger r;
    inverseModN(r, *this, m);
    return r;
}

// The value returned and k belong together and to this modulus; pass both on unchanged to modExp
// or modMulRecip.
BigInteger BigInteger::recip(int& k) const {
    BigInteger r;
    k = recip(r, *this);
    return r;
}

} // namespace VYKAPI
