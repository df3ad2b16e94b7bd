/*
 * Cross-checks two ElGamal implementations on one newly generated key pair. Both sides are loaded
 * from the same DER bytes, then compared in stages: raw block values, ciphertexts exchanged in
 * both directions, a truncated ciphertext, and signature verdicts. Fixed byte patterns serve as
 * input, so a reported length or stage can be reproduced, though key and encryption randomness
 * change per run. The first disagreement ends the check with its description.
 */
#include "bench/capacity/LibraryEquality.h"

#include "bench/capacity/GmpElGamal.h"
#include "servers/keys/ServerKey.h"

namespace capacity {

using namespace VYKAPI;

namespace {

// Copies the buffer into a vector that compares with ==. A null buffer becomes an empty vector, so
// null and empty results come out alike.
Bytes BytesOf(const SmartPtr<ByteBuffer>& buffer) {
    return buffer ? Bytes(buffer->GetData(), buffer->GetData() + buffer->GetSize()) : Bytes{};
}

Bytes Pattern(size_t length, int seed) {
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) {
        // The cast keeps the low byte: seed 3 starts 393 mod 256 = 137, then 144, 151.
        data[i] = static_cast<uint8_t>(seed * 131 + i * 7);
    }
    return data;
}

// The library's block value for exponent k, through its own Barrett arithmetic.
Bytes LibraryBlock(const ElGamal& key, const BigInteger& m, const BigInteger& k) {
    BigInteger reciprocal;
    const int bits = BigInteger::recip(reciprocal, key.getP());
    BigInteger a, shared, b;
    BigInteger::modExp(a, key.getG(), k, key.getP(), reciprocal, bits);
    BigInteger::modExp(shared, key.getY(), k, key.getP(), reciprocal, bits);
    BigInteger::modMulRecip(b, shared, m, key.getP(), reciprocal, bits);
    Bytes out;
    // Writes a = g^k mod p, then b = y^k * m mod p, each right-aligned in blockSize bytes. In a
    // 4-byte block a raw value 01 02 03 becomes 00 01 02 03, and a 5-byte one loses its first
    // byte; without this the two widths could differ for equal numbers.
    for (const BigInteger* value : {&a, &b}) {
        ByteString raw;
        value->toBytes(raw);
        Bytes fixed(static_cast<size_t>(key.blockSize()), 0);
        const size_t keep = std::min(raw.size(), fixed.size());
        std::copy(raw.end() - static_cast<std::ptrdiff_t>(keep), raw.end(),
                  fixed.end() - static_cast<std::ptrdiff_t>(keep));
        out.insert(out.end(), fixed.begin(), fixed.end());
    }
    return out;
}

} // namespace

std::string CheckAgainstLibrary() {
    const vykd::ServerKey server = vykd::ServerKey::Generate(true);
    const Bytes publicDer = server.PublicDer();
    const Bytes privateDer = server.PrivateDer();
    ElGamal libraryPublic(publicDer.data(), publicDer.size(), false);
    ElGamal libraryPrivate(privateDer.data(), privateDer.size(), true);
    // One GMP key is built from the library's object and the other from the private DER, so both
    // ways of loading are exercised below.
    GmpElGamal fromLibrary(libraryPublic);
    GmpElGamal fromDer;
    if (!libraryPrivate.isPrivate() || !fromLibrary.IsValid() ||
        !fromDer.LoadDer(privateDer.data(), privateDer.size(), true)) {
        return "the keys do not load";
    }
    const size_t n = fromLibrary.BlockSize();
    if (n != static_cast<size_t>(libraryPublic.blockSize())) {
        return "block sizes differ";
    }

    // Block values for the same exponents, byte for byte.
    for (int round = 0; round < 3; ++round) {
        // One byte shorter than a block, which keeps both numbers below 256^(n-1). The offset of
        // 10 gives m and k different patterns.
        const Bytes mBytes = Pattern(n - 1, round);
        const Bytes kBytes = Pattern(n - 1, round + 10);
        mpz_t m, k;
        mpz_inits(m, k, nullptr);
        // Order 1 with one-byte words reads the bytes as a big-endian number.
        mpz_import(m, mBytes.size(), 1, 1, 0, 0, mBytes.data());
        mpz_import(k, kBytes.size(), 1, 1, 0, 0, kBytes.data());
        Bytes gmp;
        fromLibrary.EncryptValue(m, k, gmp);
        mpz_clears(m, k, nullptr);
        if (gmp != LibraryBlock(libraryPublic, BigInteger(mBytes), BigInteger(kBytes))) {
            return "a block value differs from the library's";
        }
    }

    Randomizer random;
    for (size_t length : {size_t{0}, size_t{1}, size_t{10}, n - 3, n - 2, 3 * n}) {
        const Bytes data = Pattern(length, static_cast<int>(length));
        Bytes gmpCipher;
        if (!fromLibrary.Encrypt(data.data(), data.size(), random, gmpCipher)) {
            return "GMP encryption failed";
        }
        const Bytes libraryCipher = BytesOf(libraryPublic.encrypt(data.data(), data.size()));
        // Encryption draws fresh randomness, so whole ciphertexts cannot be compared; the size and
        // the first four bytes can.
        if (gmpCipher.size() != libraryCipher.size() ||
            !std::equal(gmpCipher.begin(), gmpCipher.begin() + 4, libraryCipher.begin())) {
            return "ciphertext layouts differ at length " + std::to_string(length);
        }
        if (BytesOf(libraryPrivate.decrypt(gmpCipher.data(), gmpCipher.size())) != data) {
            return "the library does not decrypt the GMP ciphertext of length " +
                   std::to_string(length);
        }
        Bytes plain;
        if (!fromDer.Decrypt(libraryCipher.data(), libraryCipher.size(), plain) || plain != data) {
            return "GMP does not decrypt the library's ciphertext of length " +
                   std::to_string(length);
        }
    }
    // A ciphertext cut short is refused by both.
    {
        const Bytes data = Pattern(20, 3);
        Bytes cipher = BytesOf(libraryPublic.encrypt(data.data(), data.size()));
        cipher.pop_back();
        Bytes plain;
        if (fromDer.Decrypt(cipher.data(), cipher.size(), plain) ||
            libraryPrivate.decrypt(cipher.data(), cipher.size())) {
            return "a short ciphertext was accepted";
        }
    }

    for (int round = 0; round < 4; ++round) {
        const Bytes data = Pattern(100 + round, round);
        Bytes signature = server.Sign(data);
        // Round 1 flips the lowest bit of byte 5 and round 3 that of byte 15; rounds 0 and 2 stay
        // intact.
        if (round % 2 == 1) {
            signature[static_cast<size_t>(round) * 5] ^= 0x01;
        }
        const bool library =
            libraryPublic.verify(data.data(), data.size(), signature.data(), signature.size());
        const bool gmp =
            fromLibrary.Verify(data.data(), data.size(), signature.data(), signature.size());
        // Agreement alone is not enough: two verifiers that were wrong together would fail the
        // second condition.
        if (library != gmp || library != (round % 2 == 0)) {
            return "signature verdicts differ";
        }
    }
    return "";
}

} // namespace capacity
