// The daemon's encryption to a client's key, block by block, beside GMP's plain powm
// of the whole exponent (the peer, and what the block values must equal):
// - one block (a = g^k, b = y^k * m) as the daemon now computes it, exponents mod q
//   with g from its table, and as it computed it before (powm_sec of the whole k);
// - g^(k mod q) from the table beside GMP's side-channel silent powm of the same
//   reduced exponent;
// - what a table of y's powers would cost to make, beside what it would save per
//   encryption: the number of encryptions a key must see before one pays.
// Every side's values are checked against GMP's for every exponent before anything
// is timed; a side that differs stops with an error and prints no ratio.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <vector>

#include "VYKAPI/crypto/ElGamal.h"
#include "bench/common/RatioReporter.h"
#include "servers/keys/FixedBasePowers.h"
#include "servers/keys/PublicGroup.h"
#include "servers/keys/ServerKey.h"
#include "servers/proxy/ClientKeyCipher.h"

namespace {

constexpr size_t kExponents = 64;

class Mpz {
public:
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz& other) { mpz_init_set(v, other.v); }
    Mpz& operator=(const Mpz&) = delete;
    mpz_t v;
};

// A client key as a login makes it, exponents as the daemon draws them (2047 bits,
// odd) and a block value below p.
struct Fixture {
    Fixture() {
        const vykd::ServerKey client = vykd::ServerKey::Generate();
        const vykd::Bytes der = client.PublicDer();
        key = VYKAPI::ElGamal(der.data(), der.size(), false);
        cipher = std::make_unique<vykd::ClientKeyCipher>(key);
        auto import = [](mpz_t out, const VYKAPI::BigInteger& value) {
            VYKAPI::ByteString bytes;
            value.toBytes(bytes);
            mpz_import(out, bytes.size(), 1, 1, 0, 0, bytes.data());
        };
        import(p.v, key.getP());
        import(q.v, key.getQ());
        import(g.v, key.getG());
        import(y.v, key.getY());
        gmp_randstate_t random;
        gmp_randinit_default(random);
        gmp_randseed_ui(random, 20270104);
        mpz_urandomm(m.v, random, p.v);
        exponents.resize(kExponents);
        reduced.resize(kExponents);
        reducedLimbs.resize(kExponents);
        for (size_t i = 0; i < kExponents; ++i) {
            mpz_urandomb(exponents[i].v, random, mpz_sizeinbase(p.v, 2) - 1);
            mpz_setbit(exponents[i].v, 0);
            mpz_mod(reduced[i].v, exponents[i].v, q.v);
            reducedLimbs[i].resize(4);
            for (size_t j = 0; j < 4; ++j) {
                reducedLimbs[i][j] = mpz_getlimbn(reduced[i].v, static_cast<mp_size_t>(j));
            }
        }
        gmp_randclear(random);
    }

    // GMP's whole-exponent block values: what every side must give.
    void Expected(size_t i, mpz_t a, mpz_t b) const {
        mpz_powm(a, g.v, exponents[i].v, p.v);
        mpz_powm(b, y.v, exponents[i].v, p.v);
        mpz_mul(b, b, m.v);
        mpz_mod(b, b, p.v);
    }

    VYKAPI::ElGamal key;
    std::unique_ptr<vykd::ClientKeyCipher> cipher;
    Mpz p, q, g, y, m;
    std::vector<Mpz> exponents, reduced;
    std::vector<std::vector<mp_limb_t>> reducedLimbs;
};

const Fixture& TheFixture() {
    static const Fixture fixture;
    return fixture;
}

// Stops the benchmark unless block(i, a, b) gives GMP's values for every exponent.
template <typename Block> bool SameAsGmp(benchmark::State& state, const Block& block) {
    const Fixture& f = TheFixture();
    Mpz a, b, expectA, expectB;
    for (size_t i = 0; i < kExponents; ++i) {
        block(i, a.v, b.v);
        f.Expected(i, expectA.v, expectB.v);
        if (mpz_cmp(a.v, expectA.v) != 0 || mpz_cmp(b.v, expectB.v) != 0) {
            state.SkipWithError("block values differ from GMP's whole-exponent powm");
            return false;
        }
    }
    return true;
}

template <typename Block> void TimeBlocks(benchmark::State& state, const Block& block) {
    if (!SameAsGmp(state, block)) {
        return;
    }
    Mpz a, b;
    size_t i = 0;
    for (auto _ : state) {
        block(i, a.v, b.v);
        benchmark::DoNotOptimize(b.v->_mp_d);
        i = (i + 1) % kExponents;
    }
}

void BM_DaemonBlock(benchmark::State& state) {
    const Fixture& f = TheFixture();
    if (!f.cipher->ReducesExponents()) {
        state.SkipWithError("a login's key does not reduce its exponents");
        return;
    }
    TimeBlocks(state, [&f](size_t i, mpz_t a, mpz_t b) {
        f.cipher->EncryptValue(f.m.v, f.exponents[i].v, a, b);
    });
}
BENCHMARK(BM_DaemonBlock);

// The daemon's block before: powm_sec of the whole exponent for g and y.
void BM_DaemonBlockWholeExponent(benchmark::State& state) {
    const Fixture& f = TheFixture();
    TimeBlocks(state, [&f](size_t i, mpz_t a, mpz_t b) {
        mpz_powm_sec(a, f.g.v, f.exponents[i].v, f.p.v);
        mpz_powm_sec(b, f.y.v, f.exponents[i].v, f.p.v);
        mpz_mul(b, b, f.m.v);
        mpz_mod(b, b, f.p.v);
    });
}
BENCHMARK(BM_DaemonBlockWholeExponent);

void BM_GmpBlockWholeExponent(benchmark::State& state) {
    const Fixture& f = TheFixture();
    TimeBlocks(state, [&f](size_t i, mpz_t a, mpz_t b) { f.Expected(i, a, b); });
}
BENCHMARK(BM_GmpBlockWholeExponent);

// g^(k mod q) alone: a is checked, b is GMP's.
template <typename Power> void TimeGeneratorPowers(benchmark::State& state, const Power& power) {
    const Fixture& f = TheFixture();
    auto block = [&f, &power](size_t i, mpz_t a, mpz_t b) {
        power(i, a);
        mpz_powm(b, f.y.v, f.exponents[i].v, f.p.v);
        mpz_mul(b, b, f.m.v);
        mpz_mod(b, b, f.p.v);
    };
    if (!SameAsGmp(state, block)) {
        return;
    }
    Mpz a;
    size_t i = 0;
    for (auto _ : state) {
        power(i, a.v);
        benchmark::DoNotOptimize(a.v->_mp_d);
        i = (i + 1) % kExponents;
    }
}

const vykd::FixedBasePowers& GeneratorTable() {
    const vykd::PublicGroup& group = vykd::PublicGroup::Get();
    static const vykd::FixedBasePowers table(group.G(), group.P(), mpz_sizeinbase(group.Q(), 2));
    return table;
}

void BM_GeneratorTable(benchmark::State& state) {
    const Fixture& f = TheFixture();
    const vykd::FixedBasePowers& table = GeneratorTable();
    TimeGeneratorPowers(state,
                        [&](size_t i, mpz_t a) { table.Power(a, f.reducedLimbs[i].data()); });
}
BENCHMARK(BM_GeneratorTable);

void BM_GmpGeneratorReducedPowmSec(benchmark::State& state) {
    const Fixture& f = TheFixture();
    TimeGeneratorPowers(state,
                        [&](size_t i, mpz_t a) { mpz_powm_sec(a, f.g.v, f.reduced[i].v, f.p.v); });
}
BENCHMARK(BM_GmpGeneratorReducedPowmSec);

// A table of y's powers, as a key's first encryption would have to make it.
void BM_MakeKeyTable(benchmark::State& state) {
    const Fixture& f = TheFixture();
    vykd::FixedBasePowers check(f.y.v, f.p.v, mpz_sizeinbase(f.q.v, 2));
    Mpz power, expected;
    check.Power(power.v, f.reducedLimbs[0].data());
    mpz_powm(expected.v, f.y.v, f.reduced[0].v, f.p.v);
    if (mpz_cmp(power.v, expected.v) != 0) {
        state.SkipWithError("the table of y gives other powers than GMP");
        return;
    }
    for (auto _ : state) {
        vykd::FixedBasePowers table(f.y.v, f.p.v, mpz_sizeinbase(f.q.v, 2));
        benchmark::DoNotOptimize(table.IsValid());
    }
}
BENCHMARK(BM_MakeKeyTable)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using Measure = VYKAPI::bench::RatioReporter::Measure;
    reporter.PrintRatios("One block of encryption to a client's key, ours / GMP (CPU time):",
                         {{"BM_DaemonBlock", "BM_GmpBlockWholeExponent"},
                          {"BM_DaemonBlockWholeExponent", "BM_GmpBlockWholeExponent"},
                          {"BM_DaemonBlock", "BM_DaemonBlockWholeExponent"}},
                         Measure::CpuTime);
    reporter.PrintRatios("g^(k mod q), table / GMP powm_sec of the reduced exponent (CPU time):",
                         {{"BM_GeneratorTable", "BM_GmpGeneratorReducedPowmSec"}},
                         Measure::CpuTime);
    // A table for y replaces a powm_sec of the reduced exponent by a table lookup like
    // g's: it pays once a key sees more encryptions than its cost over the saving.
    const double make = reporter.Time("BM_MakeKeyTable", Measure::CpuTime) * 1e6; // ns
    const double withTable = reporter.Time("BM_GeneratorTable", Measure::CpuTime);
    const double withoutTable = reporter.Time("BM_GmpGeneratorReducedPowmSec", Measure::CpuTime);
    if (make > 0 && withoutTable > withTable) {
        std::printf("\nA table of y's powers costs %.2f ms and saves %.3f ms per encryption: it "
                    "pays after %.1f encryptions to one key (a transfer makes 4 to its login's "
                    "key)\n",
                    make / 1e6, (withoutTable - withTable) / 1e6,
                    make / (withoutTable - withTable));
    }
    benchmark::Shutdown();
    return 0;
}
