/*
 * Computes reference results with GMP and OpenSSL, for other code's output to be compared with.
 * Values pass between GMP integers and big-endian byte strings through ToBytes, ToFixedBytes and
 * FromBytes, and the DER encoder, the signature and the block encryption are built on these. A
 * KeyPair carries its own copy of the group next to y and x, so the later steps need nothing else.
 * Each draw advances the state inside Random, so a result depends on the seed and on the order of
 * the calls before it.
 */
#include "tests/crypto/GmpOracle.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace oracle {

Bytes ToBytes(mpz_srcptr value) {
    size_t count = (mpz_sizeinbase(value, 2) + 7) / 8;
    // mpz_sizeinbase reports one digit for zero, so count would be 1 here; zero leaves early to
    // become an empty string. Otherwise the bits round up to bytes: 0x1FF has 9 bits, and (9 + 7)
    // / 8 = 2.
    if (mpz_sgn(value) == 0) {
        return {};
    }
    Bytes out(count);
    size_t written = 0;
    mpz_export(out.data(), &written, 1, 1, 1, 0, value);
    out.resize(written);
    return out;
}

Bytes ToFixedBytes(mpz_srcptr value, size_t width) {
    Bytes raw = ToBytes(value);
    // Must come before the subtraction below, which would wrap around to a huge size for a value
    // that is too long.
    if (raw.size() > width) {
        throw std::logic_error("value wider than its field");
    }
    Bytes out(width - raw.size(), 0);
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

void FromBytes(mpz_ptr out, const uint8_t* bytes, size_t length) {
    // The pointer of an empty vector may be null, so a length of zero sets the value without
    // passing the pointer on.
    if (length == 0) {
        mpz_set_ui(out, 0);
        return;
    }
    mpz_import(out, length, 1, 1, 1, 0, bytes);
}

Random::Random(unsigned long seed) {
    gmp_randinit_mt(mState);
    gmp_randseed_ui(mState, seed);
}

Random::~Random() {
    gmp_randclear(mState);
}

void Random::Bits(mpz_ptr out, unsigned long bits) {
    mpz_urandomb(out, mState, bits);
}

void Random::Below(mpz_ptr out, mpz_srcptr bound) {
    mpz_urandomm(out, mState, bound);
}

unsigned long Random::Word() {
    return gmp_urandomb_ui(mState, 32);
}

Bytes Random::BytesOf(size_t count) {
    Bytes out(count);
    for (auto& byte : out) {
        byte = static_cast<uint8_t>(gmp_urandomb_ui(mState, 8));
    }
    return out;
}

const Group& TestGroup() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const Group group{
        Mpz("AD107E1E9123A9D0D660FAA79559C51FA20D64E5683B9FD1B54B1597B61D0A75E6FA141DF95A56DB"
            "AF9A3C407BA1DF15EB3D688A309C180E1DE6B85A1274A0A66D3F8152AD6AC2129037C9EDEFDA4DF8"
            "D91E8FEF55B7394B7AD5B7D0B6C12207C9F98D11ED34DBF6C6BA0B2C8BBC27BE6A00E0A0B9C49708"
            "B3BF8A317091883681286130BC8985DB1602E714415D9330278273C7DE31EFDC7310F7121FD5A074"
            "15987D9ADC0A486DCDF93ACC44328387315D75E198C641A480CD86A1B9E587E8BE60E69CC928B2B9"
            "C52172E413042E9B23F10B0E16E79763C9B53DCF4BA80A29E3FB73C16B8E75B97EF363E2FFA31F71"
            "CF9DE5384E71B81C0AC4DFFE0C10E64F"),
        Mpz("801C0D34C58D93FE997177101F80535A4738CEBCBF389A99B36371EB"),
        Mpz("AC4032EF4F2D9AE39DF30B5C8FFDAC506CDEBE7B89998CAF74866A08CFE4FFE3A6824A4E10B9A6F0"
            "DD921F01A70C4AFAAB739D7700C29F52C57DB17C620A8652BE5E9001A8D66AD7C17669101999024A"
            "F4D027275AC1348BB8A762D0521BC98AE247150422EA1ED409939D54DA7460CDB5F6C6B250717CBE"
            "F180EB34118E98D119529A45D6F834566E3025E316A330EFBB77A86F0C1AB15B051AE3D428C8F8AC"
            "B70A8137150B8EEB10E183EDD19963DDD9E263E4770589EF6AA21E7F5F2FF381B539CCE3409D13CD"
            "566AFBB48D6C019181E1BCFE94B30269EDFE72FE9B6AA4BD7B5A0F1C71CFFF4C19C418E1F6EC0179"
            "81BC087F2A7065B384B890D3191F2BFA")};
    return group;
}

KeyPair MakeKeyPair(Random& random, const Group& group) {
    KeyPair key;
    mpz_set(key.p, group.p);
    mpz_set(key.q, group.q);
    mpz_set(key.g, group.g);
    Mpz qMinusOne;
    mpz_sub_ui(qMinusOne, group.q, 1);
    // Draws from [0, q - 2] and shifts by one, which leaves out x = 0 and its trivial y = 1. With
    // q = 7 the draw gives 0 to 5 and x becomes 1 to 6.
    random.Below(key.x, qMinusOne);
    mpz_add_ui(key.x, key.x, 1);
    mpz_powm(key.y, key.g, key.x, key.p);
    return key;
}

Bytes EncodeDerLength(size_t length) {
    // DER keeps a length below 128 in one byte; longer ones start with 0x80 plus the number of
    // length bytes. So 5 gives 05, 200 gives 81 C8 and 300 gives 82 01 2C. The longest form here
    // holds lengths up to 65535.
    if (length < 0x80) {
        return {static_cast<uint8_t>(length)};
    }
    if (length < 0x100) {
        return {0x81, static_cast<uint8_t>(length)};
    }
    return {0x82, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

Bytes EncodeDerInteger(mpz_srcptr value, bool canonical, int extraZeros) {
    Bytes content = ToBytes(value);
    // An INTEGER needs at least one content byte, so zero gets its 0x00 in either mode. For the
    // value 0x80 the canonical form is 02 02 00 80, the other one 02 01 80, which a signed reader
    // takes as negative.
    if (content.empty() || (canonical && (content[0] & 0x80))) {
        content.insert(content.begin(), 0);
    }
    content.insert(content.begin(), static_cast<size_t>(extraZeros), 0);
    Bytes out{0x02};
    Bytes length = EncodeDerLength(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes EncodeKey(const KeyPair& key, bool withPrivate, bool canonical, int extraZeros) {
    Bytes body;
    for (mpz_srcptr part : {key.p.v, key.q.v, key.g.v, key.y.v}) {
        Bytes integer = EncodeDerInteger(part, canonical, extraZeros);
        body.insert(body.end(), integer.begin(), integer.end());
    }
    if (withPrivate) {
        Bytes integer = EncodeDerInteger(key.x, canonical, extraZeros);
        body.insert(body.end(), integer.begin(), integer.end());
    }
    // The body is complete by now, because its length has to be written in front of it.
    Bytes out{0x30};
    Bytes length = EncodeDerLength(body.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Md5(const uint8_t* data, size_t length) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    static const uint8_t empty = 0;
    // An empty input may come with a null pointer, so a static byte stands in for it; with length
    // 0 it is not read.
    if (EVP_Digest(length ? data : &empty, length, out.data(), &size, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("EVP_Digest failed");
    }
    out.resize(size);
    return out;
}

Bytes Sign(const KeyPair& key, const uint8_t* data, size_t length, Random& random) {
    const size_t half = (mpz_sizeinbase(key.q, 2) + 7) / 8;
    Bytes digest = Md5(data, length);
    Mpz m, k, u, r, s, xr;
    FromBytes(m, digest);
    // With r = 0 the key would drop out of s, leaving s = k, so another k is drawn.
    do {
        random.Below(k, key.q);
        mpz_powm(u, key.g, k, key.p);
        mpz_add(r, u, m);
        mpz_mod(r, r, key.q);
    } while (mpz_sgn(r) == 0);
    mpz_mul(xr, key.x, r);
    mpz_sub(s, k, xr);
    // k - x*r is usually negative, and mpz_mod still returns a value in [0, q). With q = 7, k = 2,
    // x = 3 and r = 4, the difference -10 becomes 4.
    mpz_mod(s, s, key.q);
    Bytes out = ToFixedBytes(r, half);
    Bytes sBytes = ToFixedBytes(s, half);
    out.insert(out.end(), sBytes.begin(), sBytes.end());
    return out;
}

void EncryptValue(const KeyPair& key, mpz_srcptr m, mpz_ptr a, mpz_ptr b, Random& random) {
    Mpz k, shared;
    random.Below(k, key.q);
    mpz_add_ui(k, k, 1);
    mpz_powm(a, key.g, k, key.p);
    mpz_powm(shared, key.y, k, key.p);
    // m has to be below p, or the reduction loses part of it. The receiver can rebuild the factor
    // because y^k and a^x are both g^(x*k).
    mpz_mul(b, shared, m);
    mpz_mod(b, b, key.p);
}

void DecryptValue(const KeyPair& key, mpz_srcptr a, mpz_srcptr b, mpz_ptr m) {
    Mpz shared, inverse;
    mpz_powm(shared, a, key.x, key.p);
    mpz_invert(inverse, shared, key.p);
    mpz_mul(m, b, inverse);
    mpz_mod(m, m, key.p);
}

namespace {
size_t BlockSize(const KeyPair& key) {
    return mpz_sizeinbase(key.p, 2) / 8;
}
} // namespace

Bytes EncryptMessage(const KeyPair& key, const Bytes& data, Random& random) {
    const size_t n = BlockSize(key);
    const size_t chunk = n - 3;
    // Rounds up: with n = 256 a chunk is 253 bytes, so 600 bytes make (600 + 252) / 253 = 3 blocks
    // and 4 + 3 * 512 = 1540 bytes of output. Empty data gives just the four count bytes, all
    // zero.
    const size_t blocks = (data.size() + chunk - 1) / chunk;
    Bytes out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(blocks >> (8 * i)));
    }
    for (size_t offset = 0; offset < data.size(); offset += chunk) {
        const size_t take = std::min(chunk, data.size() - offset);
        // One byte shorter than p, so the value stays below p. The data is right-aligned in front
        // of its length byte, and since take is at most n - 3, the first byte of the block stays
        // zero.
        Bytes block(n - 1, 0);
        std::copy(data.begin() + offset, data.begin() + offset + take,
                  block.begin() + (n - 2 - take));
        block[n - 2] = static_cast<uint8_t>(take);
        Mpz m, a, b;
        FromBytes(m, block);
        EncryptValue(key, m, a, b, random);
        Bytes aBytes = ToFixedBytes(a, n);
        Bytes bBytes = ToFixedBytes(b, n);
        out.insert(out.end(), aBytes.begin(), aBytes.end());
        out.insert(out.end(), bBytes.begin(), bBytes.end());
    }
    return out;
}

// Clears plain first, then appends block by block, so after a false result it may still hold the
// blocks decrypted before the bad one.
bool DecryptMessage(const KeyPair& key, const Bytes& cipher, Bytes& plain) {
    const size_t n = BlockSize(key);
    plain.clear();
    if (cipher.size() < 4) {
        return false;
    }
    const uint64_t blocks = uint64_t{cipher[0]} | uint64_t{cipher[1]} << 8 |
                            uint64_t{cipher[2]} << 16 | uint64_t{cipher[3]} << 24;
    if (cipher.size() - 4 < 2 * n * blocks) {
        return false;
    }
    for (uint64_t i = 0; i < blocks; ++i) {
        const uint8_t* field = cipher.data() + 4 + 2 * n * i;
        Mpz a, b, m;
        FromBytes(a, field, n);
        FromBytes(b, field + n, n);
        DecryptValue(key, a, b, m);
        // Checked here because ToFixedBytes throws on a value that is too wide, while a malformed
        // ciphertext has to end in false.
        if (mpz_sizeinbase(m, 2) > 8 * (n - 1)) {
            return false;
        }
        Bytes block = ToFixedBytes(m, n - 1);
        const size_t length = block.back();
        // The length byte comes from the ciphertext; a larger one would make the copy below start
        // before the data area of the block.
        if (length > n - 3) {
            return false;
        }
        plain.insert(plain.end(), block.end() - 1 - static_cast<std::ptrdiff_t>(length),
                     block.end() - 1);
    }
    return true;
}

} // namespace oracle
