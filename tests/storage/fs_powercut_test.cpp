// Power-cut campaign at the volume level: a scripted workload of class
// commits (page writes, a freed page, an aborted version, a reader holding
// an older version) runs once to count its flash operations; then, for a cut
// at operation k, the workload runs again from the same image, the power is
// cut there, and a fresh start on the image must: make no fatal stop, start
// the volume, keep every commit completed before the cut, and show the
// commit in flight entirely or not at all.
//
// The normal run tries a seeded sample of cut points, each with several
// torn-bit patterns; RADIO_SWEEP_FULL=1 tries every one (sweep_sample.h).
#include <cstdio>
#include <string>
#include <map>
#include <set>
#include <vector>

#include "storage/fs_api_support.h"
#include "storage/fs_support.h"
#include "sweep_sample.h"

namespace fs_powercut_test {

namespace {

using namespace fstest;

using State = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;  // (class, page) -> gen

// Each entry gives the class, whether the version is aborted, and pairs of page and generation,
// where 0 frees the page. The aborted commit uses generation 7, which no other commit writes, so a
// page of it that reached the volume would be recognised.
const std::vector<Commit>& Workload() {
    static const std::vector<Commit> w = {
        {2, false, {{1, 1}, {2, 1}, {3, 1}}},
        {1, false, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {2, false, {{2, 2}, {3, 0}}},
        {4, false, {{0, 1}}},
        {2, true, {{1, 7}, {4, 7}}},
        {1, false, {{0, 2}, {1, 0}, {4, 1}}},
        {2, false, {{1, 3}, {2, 3}, {3, 3}, {4, 3}}},
        {1, false, {{0, 0}, {2, 0}, {3, 0}, {4, 0}}},
    };
    return w;
}

// Content present before the workload starts.
const Commit kSeed{2, false, {{0, 1}, {9, 1}}};

// states[i] is the content after i commits, with the seed at index 0. An aborted commit still adds
// an unchanged copy, so states[5] equals states[4] and the index stays in step with g_completed.
std::vector<State> States() {
    std::vector<State> states;
    State s;
    for (const PageWrite& p : kSeed.pages) s[{kSeed.cls, p.page}] = p.gen;
    states.push_back(s);
    for (const Commit& c : Workload()) {
        if (!c.abort) {
            for (const PageWrite& p : c.pages) s[{c.cls, p.page}] = p.gen;
        }
        states.push_back(s);
    }
    return states;
}

// Pages of the aborted commit are included, so that traces of it are looked for. The set has 12
// pages: six of class 2, five of class 1 and one of class 4.
std::set<std::pair<uint32_t, uint32_t>> Universe() {
    std::set<std::pair<uint32_t, uint32_t>> u;
    for (const PageWrite& p : kSeed.pages) u.insert({kSeed.cls, p.page});
    for (const Commit& c : Workload()) {
        for (const PageWrite& p : c.pages) u.insert({c.cls, p.page});
    }
    return u;
}

// Walks the pages read, not those of the state, so an empty map would match anything; CutAt checks
// the number of pages first. A page the state does not name is expected as generation 0, the same
// as a freed one.
bool Matches(const State& s, const std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>& seen) {
    for (const auto& [key, bytes] : seen) {
        auto it = s.find(key);
        const uint32_t gen = it != s.end() ? it->second : 0;
        if (bytes != Expected(key.first, key.second, gen)) return false;
    }
    return true;
}

// Commits finished by the workload in the current run (firmware memory).
volatile uint32_t g_completed = 0;

void RunWorkload() {
    FS_ClassVersion* reader = nullptr;
    for (size_t i = 0; i < Workload().size(); ++i) {
        if (i == 2) reader = FS_AcquireClass(2);  // holds the version of commit 0
        RunCommit(Workload()[i]);
        // The old version is held across commits 2 to 5, so the freed page and the aborted version
        // both happen while a reader exists.
        if (i == 5) FS_ReleaseVersion(&reader);
        // Counted only after the commit has returned. A cut during the release above leaves 5 here
        // although commit 5 is done; CutAt accepts that as the state after.
        g_completed = static_cast<uint32_t>(i + 1);
    }
    FS_ReleaseVersion(&reader);
}

class FsPowerCut : public ::testing::Test {
protected:
    void SetUp() override {
        dev = FreshDevice();
        ASSERT_EQ(Boot([] {
                      StartVolume();
                      WaitQuiet();
                      RunCommit(kSeed);
                      WaitQuiet();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u);
        // Taken after the volume has gone quiet, so every run starts from the same settled seed
        // content.
        image = Snapshot(dev);
        // The counting run.
        dev->PowerOn();
        plat::NorFlash* d = dev;
        uint32_t* total_ops = &total;
        ASSERT_EQ(Boot([d, total_ops] {
                      StartVolume();
                      WaitQuiet();
                      // Reset after the start has settled, so that total covers the workload alone
                      // and not the operations of the start.
                      d->ResetCounters();
                      RunWorkload();
                      *total_ops = d->OperationsStarted();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u);
        // Guards against a counting run that did next to nothing, which would leave the sweep with
        // hardly a point to cut.
        ASSERT_GT(total, 1000u);
    }

    // One cut at operation k and the start after it; false on a failure.
    bool CutAt(uint32_t k, uint32_t pattern) {
        g_completed = 0;
        // The tear seed is made from k and pattern, and a failure prints both, so a single cut can
        // be run again.
        RunCutWorkload(dev, image, k, SweepTearSeed(k, pattern), &RunWorkload);
        const uint32_t completed = g_completed;
        dev->PowerOn();
        std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> seen;
        const plat::RunEnd end = Boot([&seen] {
            StartVolume();
            for (const auto& key : Universe()) seen[key] = ReadPage(key.first, key.second);
            // The volume goes on working.
            RunCommit({5, false, {{0, 1}}});
            seen[{5, 0}] = ReadPage(5, 0);
        });
        const std::vector<State> states = States();
        // 12 pages and the new one make 13 entries; fewer would mean that the check boot ended
        // before it had read them all.
        bool ok = end == plat::RunEnd::kStopped && spine::Crash().count == 0 &&
                  seen.size() == Universe().size() + 1 && seen[{5, 0}] == Expected(5, 0, 1);
        // The states know nothing of class 5, so Matches would expect generation 0 for this page
        // and fail.
        seen.erase({5, 0});
        const bool before = Matches(states[completed], seen);
        // With a cut inside commit 2, completed is 2: class 2 must show pages 2 and 3 both at
        // generation 1, or page 2 at generation 2 with page 3 freed. A mixture matches neither
        // state. After all 8 commits there is no later state, hence the bound.
        const bool after = completed + 1 < states.size() && Matches(states[completed + 1], seen);
        ok = ok && (before || after);
        if (!ok) {
            ADD_FAILURE() << "cut at operation " << k << " of " << total << " pattern " << pattern << ": end "
                          << static_cast<int>(end) << " crash " << spine::Crash().count << " code "
                          << spine::Crash().code << " completed " << completed;
        }
        return ok;
    }

    plat::NorFlash* dev = nullptr;
    std::vector<uint8_t> image;
    uint32_t total = 0;
};

TEST_F(FsPowerCut, CutAtAnyOperation) {
    // The extra point is k = total, a cut that comes after the last counted operation.
    const std::vector<uint32_t> points = SweepPoints(total + 1, 18);
    const uint32_t patterns = SweepPatterns();
    uint32_t failed = 0;
    for (uint32_t k : points) {
        // A failed cut is counted and the sweep goes on, so one run shows all the failing points
        // it tried.
        for (uint32_t t = 0; t < patterns; ++t) failed += CutAt(k, t) ? 0 : 1;
    }
    SweepReport("class power-cut sweep", points.size(), total + 1, patterns, failed);
    EXPECT_EQ(failed, 0u);
}

// ---------------------------------------------------------------- files

// The same campaign on file requests: creates, writes across the inline and
// indexed layouts, renames (one onto an existing name), deletes and a sync.
using Files = std::map<std::string, std::vector<uint8_t>>;

// i * 5 repeats every 256 bytes, so without the last term all 512-byte blocks would be equal. With
// seed 1, byte 0 is 29 and byte 512 is 30, which exposes a block read from the wrong place.
std::vector<uint8_t> Content(uint32_t length, uint32_t seed) {
    std::vector<uint8_t> v(length);
    for (uint32_t i = 0; i < length; ++i) v[i] = static_cast<uint8_t>(seed * 29 + i * 5 + (i >> 9));
    return v;
}

// b is used by a rename alone, as the new name; position and length by a write alone.
struct FileStep {
    char kind;  // c create, w write, r rename, d delete, s sync
    std::string a;
    std::string b;
    uint32_t position;
    uint32_t length;
};

const std::vector<FileStep>& FileWorkload() {
    static const std::vector<FileStep> w = {
        {'c', "a", "", 0, 0},        {'w', "a", "", 0, 600},      {'c', "b", "", 0, 0},
        {'w', "b", "", 0, 100},      {'r', "a", "c", 0, 0},       {'d', "b", "", 0, 0},
        {'w', "c", "", 600, 900},    {'c', "d", "", 0, 0},        {'w', "d", "", 10, 50},
        {'r', "d", "c", 0, 0},       {'s', "", "", 0, 0},         {'c', "c", "", 0, 0},
    };
    return w;
}

// states[i] holds the files after i steps, with "keep" alone at index 0. The sync changes nothing
// but still adds a copy, which keeps the index equal to g_files_done.
std::vector<Files> FileStates() {
    std::vector<Files> states;
    Files f = {{"keep", Content(300, 99)}};
    states.push_back(f);
    uint32_t seed = 0;
    for (const FileStep& s : FileWorkload()) {
        // The seed is the step's number, counted for every kind of step. RunFileWorkload must
        // count the same way, or the expected bytes would not be those written.
        ++seed;
        if (s.kind == 'c') f[s.a] = {};
        if (s.kind == 'w') {
            auto& v = f[s.a];
            // A write past the end leaves a gap that reads as 0xFF: the 50 bytes written at 10
            // into the empty "d" make 60 bytes, the first ten of them 0xFF.
            if (v.size() < s.position + s.length) v.resize(s.position + s.length, 0xFF);
            const std::vector<uint8_t> c = Content(s.length, seed);
            std::copy(c.begin(), c.end(), v.begin() + s.position);
        }
        if (s.kind == 'r') {
            // An existing target is replaced: renaming "d" to "c" turns the 1500 bytes of "c" into
            // the 60 of "d".
            f[s.b] = f[s.a];
            f.erase(s.a);
        }
        if (s.kind == 'd') f.erase(s.a);
        states.push_back(f);
    }
    return states;
}

volatile uint32_t g_files_done = 0;

void RunFileWorkload() {
    uint32_t seed = 0;
    for (const FileStep& s : FileWorkload()) {
        ++seed;
        // Results are not looked at here; the comparison of the files after the restart judges
        // every step.
        if (s.kind == 'c') Create(s.a);
        if (s.kind == 'w') Write(s.a, s.position, Content(s.length, seed));
        if (s.kind == 'r') Rename(s.a, s.b);
        if (s.kind == 'd') Delete(s.a);
        if (s.kind == 's') {
            Prepare(OS_FnToU32(&RequestDone));
            FS_PostSync(&g_api.request);
            WaitDone();
        }
        g_files_done = g_files_done + 1;
    }
}

Files ReadFiles() {
    Files f;
    for (const auto& [name, size] : List()) {
        std::vector<uint8_t> v;
        // A file that is listed but cannot be read is left out, so it counts as missing when the
        // states are compared.
        if (ReadAll(name, &v)) f[name] = v;
    }
    return f;
}

class FsFilePowerCut : public ::testing::Test {
protected:
    void SetUp() override {
        dev = FreshDevice();
        ASSERT_EQ(BootMounted([] {
                      WaitQuiet();
                      Create("keep");
                      // Must be the same content as in the first entry of FileStates. No step
                      // touches this file, so it has to survive every cut.
                      Write("keep", 0, Content(300, 99));
                      WaitQuiet();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u);
        image = Snapshot(dev);
        dev->PowerOn();
        plat::NorFlash* d = dev;
        uint32_t* total_ops = &total;
        ASSERT_EQ(BootMounted([d, total_ops] {
                      WaitQuiet();
                      d->ResetCounters();
                      RunFileWorkload();
                      *total_ops = d->OperationsStarted();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u);
    }

    bool CutAt(uint32_t k, uint32_t pattern) {
        // Power comes back first, since the cut before may have left the device off.
        dev->PowerOn();
        Restore(dev, image);
        dev->SetSeed(SweepTearSeed(k, pattern));
        plat::NorFlash* d = dev;
        g_files_done = 0;
        BootMounted([d, k] {
            WaitQuiet();
            // The same point as in the counting run, after the start has settled, so that k counts
            // the same operations.
            d->ResetCounters();
            d->ArmPowerCutAfterOps(k);
            RunFileWorkload();
        });
        // If the workload ended before operation k, the cut is still armed and would hit the check
        // boot below.
        dev->DisarmPowerCut();
        const uint32_t completed = g_files_done;
        dev->PowerOn();
        Files seen;
        bool usable = false;
        const plat::RunEnd end = BootMounted([&] {
            // Read before "after" is created, so that the extra file does not disturb the
            // comparison.
            seen = ReadFiles();
            usable = Create("after") == 0 && Write("after", 0, Content(10, 1)) == 0 && FS_Exists("after");
        });
        const std::vector<Files> states = FileStates();
        const bool before = seen == states[completed];
        // Whole maps are compared, so a file too many, a missing one or a wrong byte all fail. For
        // a cut in the rename of "d" onto "c", either both old files are there or only the new
        // "c"; having neither is a failure.
        const bool after = completed + 1 < states.size() && seen == states[completed + 1];
        const bool ok = end == plat::RunEnd::kStopped && spine::Crash().count == 0 && usable &&
                        (before || after);
        if (!ok) {
            ADD_FAILURE() << "cut at operation " << k << " of " << total << " pattern " << pattern << ": crash "
                          << spine::Crash().count << " code " << spine::Crash().code << " completed "
                          << completed << " files " << seen.size();
        }
        return ok;
    }

    plat::NorFlash* dev = nullptr;
    std::vector<uint8_t> image;
    uint32_t total = 0;
};

TEST_F(FsFilePowerCut, CutAtAnyOperation) {
    const std::vector<uint32_t> points = SweepPoints(total + 1, 12);
    const uint32_t patterns = SweepPatterns(1);
    uint32_t failed = 0;
    for (uint32_t k : points) {
        for (uint32_t t = 0; t < patterns; ++t) failed += CutAt(k, t) ? 0 : 1;
    }
    SweepReport("file power-cut sweep", points.size(), total + 1, patterns, failed);
    EXPECT_EQ(failed, 0u);
}

}  // namespace

}  // namespace fs_powercut_test
