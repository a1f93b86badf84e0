// A stand-in for libFuzzer's own main where the compiler has none (g++): every seed of the
// corpus is run, then mutations of them from a generator with a fixed seed, for a bounded
// time or number of runs. It takes libFuzzer's flags, so one command line serves both:
//
//   fuzz_NAME [-seed=N] [-max_total_time=S] [-runs=N] [-max_len=N] [-artifact_prefix=P] CORPUS...
//
// A folder given is a corpus; a file given is one input, run once (a crash to reproduce).
// Without -max_total_time or -runs it makes 10000 mutations (libFuzzer would go on).
// An input that brings the process down (a sanitizer's report, a failed check, a fatal
// signal) is written to P + "crash-" + its hash before the process dies.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define VT310_HAS_SANITIZER_CALLBACK 1
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {
using Input = std::vector<std::uint8_t>;

// What the death handler writes: set before each run, read only when the process dies.
const std::uint8_t* current_data = nullptr;
std::size_t current_size = 0;
char crash_path[4096];
const char* program_name = "fuzz";

// FNV-1a: a name for the crashing input that stays the same when it is found again.
std::uint64_t input_hash(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

void say(const char* text) { [[maybe_unused]] auto n = ::write(STDERR_FILENO, text, std::strlen(text)); }

// Runs when the process dies; only calls that are safe in a signal handler.
void save_crashing_input() {
    static bool saved = false;
    if (saved || current_data == nullptr) return;
    saved = true;
    std::uint64_t hash = input_hash(current_data, current_size);
    char* end = crash_path + std::strlen(crash_path);
    for (int i = 15; i >= 0; --i, hash >>= 4) end[i] = "0123456789abcdef"[hash & 0xF];
    end[16] = '\0';
    const int fd = ::open(crash_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] auto n = ::write(fd, current_data, current_size);
        ::close(fd);
    }
    say("\n==fuzz== the crashing input is in ");
    say(crash_path);
    say("; run it again with: ");
    say(program_name);
    say(" ");
    say(crash_path);
    say("\n");
}

void on_fatal_signal(int signal) {
    save_crashing_input();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void watch_for_death() {
#ifdef VT310_HAS_SANITIZER_CALLBACK
    // The sanitizers print their report, then call this before they end the process.
    __sanitizer_set_death_callback(save_crashing_input);
#endif
    // Under the address sanitizer it owns SIGSEGV and SIGBUS; SIGABRT is ours either way
    // (a failed check, an escaping exception, abort_on_error).
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGABRT, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);
#ifndef VT310_HAS_SANITIZER_CALLBACK
    for (int signal : {SIGSEGV, SIGBUS}) sigaction(signal, &action, nullptr);
#endif
}

void run_one(const Input& input) {
    // A copy of exactly the input's size, so reading past its end is seen.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(input.size(), 1)]);
    std::copy(input.begin(), input.end(), copy.get());
    current_data = copy.get();
    current_size = input.size();
    LLVMFuzzerTestOneInput(copy.get(), input.size());
    current_data = nullptr;
}

Input read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Input(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Bytes that turn up at the edges of the formats fuzzed here: blanks, signs, digits and
// hexadecimal letters, separators, the ends of UTF-8 and of 7 bits.
constexpr std::uint8_t INTERESTING_BYTES[] = {0,   ' ', '\t', '\r', '\n', '-', '+', '0',  '1',  '9', 'x',
                                              'f', 'F', ':',  '#',  '=',  '%', '/', 0x7F, 0x80, 0xC5, 0xFF};
constexpr std::string_view INTERESTING_NUMBERS[] = {"0",          "1",          "-1",         "32767",
                                                    "32768",      "65535",      "65536",      "2147483647",
                                                    "2147483648", "4294967295", "4294967296", "99999999999999999999",
                                                    "ffff",       "FFFFFFFF",   "100000000",  "0x10"};

class Mutator {
public:
    Mutator(std::uint64_t seed, std::size_t max_len) : random_(seed), max_len_(max_len) {}

    Input mutate(const std::vector<Input>& corpus, const Input& base) {
        Input out = base;
        const int steps = 1 + static_cast<int>(below(4));
        for (int i = 0; i < steps; ++i) step(corpus, out);
        if (out.size() > max_len_) out.resize(max_len_);
        return out;
    }

    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }

private:
    void step(const std::vector<Input>& corpus, Input& out) {
        const std::size_t at = below(out.size() + 1);
        switch (below(9)) {
        case 0:  // flip a bit
            if (!out.empty()) out[below(out.size())] ^= static_cast<std::uint8_t>(1u << below(8));
            break;
        case 1:  // any byte
            if (!out.empty()) out[below(out.size())] = static_cast<std::uint8_t>(below(256));
            break;
        case 2:  // an edge byte, in place or inserted
            if (!out.empty() && below(2)) out[below(out.size())] = INTERESTING_BYTES[below(std::size(INTERESTING_BYTES))];
            else out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), INTERESTING_BYTES[below(std::size(INTERESTING_BYTES))]);
            break;
        case 3: {  // a few random bytes
            const std::size_t count = 1 + below(4);
            for (std::size_t k = 0; k < count; ++k)
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(below(256)));
            break;
        }
        case 4: {  // cut a stretch out
            if (at >= out.size()) break;
            const std::size_t length = 1 + below(std::min<std::size_t>(out.size() - at, 16));
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + length));
            break;
        }
        case 5: {  // repeat a stretch
            if (at >= out.size()) break;
            const std::size_t length = 1 + below(std::min<std::size_t>(out.size() - at, 32));
            const Input piece(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + length));
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(below(out.size() + 1)), piece.begin(), piece.end());
            break;
        }
        case 6: {  // a stretch of another seed
            const Input& other = corpus[below(corpus.size())];
            if (other.empty()) break;
            const std::size_t from = below(other.size());
            const std::size_t length = 1 + below(std::min<std::size_t>(other.size() - from, 64));
            if (below(2) && at + length <= out.size())
                std::copy(other.begin() + static_cast<std::ptrdiff_t>(from), other.begin() + static_cast<std::ptrdiff_t>(from + length),
                          out.begin() + static_cast<std::ptrdiff_t>(at));
            else
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                           other.begin() + static_cast<std::ptrdiff_t>(from + length));
            break;
        }
        case 7: {  // a number at an edge, over the digits standing there
            const std::string_view number = INTERESTING_NUMBERS[below(std::size(INTERESTING_NUMBERS))];
            std::size_t end = at;
            while (end < out.size() && std::isxdigit(out[end])) ++end;
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(end));
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), number.begin(), number.end());
            break;
        }
        default:  // cut the end off
            out.resize(at);
            break;
        }
    }

    std::mt19937_64 random_;
    std::size_t max_len_;
};

bool flag(const char* arg, const char* name, std::uint64_t& value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0) return false;
    value = std::strtoull(arg + length, nullptr, 10);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    program_name = argv[0];
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::uint64_t seed = 1, seconds = 0, runs = 0, max_len = 0;
    std::string artifact_prefix = "./";
    std::vector<Input> corpus;
    std::vector<std::filesystem::path> single_files;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (flag(arg, "-seed=", seed) || flag(arg, "-max_total_time=", seconds) || flag(arg, "-runs=", runs) ||
            flag(arg, "-max_len=", max_len))
            continue;
        if (std::strncmp(arg, "-artifact_prefix=", 17) == 0) {
            artifact_prefix = arg + 17;
            continue;
        }
        if (arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown flag %s\n", argv[0], arg);
            return 2;
        }
        std::error_code error;
        if (std::filesystem::is_directory(arg, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());  // the same order, so a seed means the same runs
            for (const auto& file : files) corpus.push_back(read_file(file));
        } else if (std::filesystem::is_regular_file(arg, error)) {
            single_files.push_back(arg);
        } else {
            std::fprintf(stderr, "%s: no such file or folder %s\n", argv[0], arg);
            return 2;
        }
    }
    std::snprintf(crash_path, sizeof crash_path - 32, "%scrash-", artifact_prefix.c_str());
    watch_for_death();

    if (!single_files.empty()) {
        for (const auto& file : single_files) {
            std::fprintf(stderr, "%s: running %s\n", argv[0], file.c_str());
            run_one(read_file(file));
        }
        return 0;
    }
    if (corpus.empty()) corpus.emplace_back();
    for (const Input& input : corpus) run_one(input);
    if (max_len == 0) {
        for (const Input& input : corpus) max_len = std::max<std::uint64_t>(max_len, input.size());
        max_len = std::max<std::uint64_t>(64, 2 * max_len);
    }
    if (seconds == 0 && runs == 0) runs = 10000;

    Mutator mutator(seed, max_len);
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::seconds(seconds);
    Input previous;
    std::uint64_t done = 0;
    for (; runs == 0 || done < runs; ++done) {
        if (seconds != 0 && done % 64 == 0 && std::chrono::steady_clock::now() - start >= limit) break;
        // Mostly a seed, sometimes the last mutant again: a few steps further from the seeds.
        const bool chain = !previous.empty() && mutator.below(4) == 0;
        const Input& base = chain ? previous : corpus[mutator.below(corpus.size())];
        previous = mutator.mutate(corpus, base);
        run_one(previous);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%s: %zu seeds and %llu mutations in %.1f s (seed %llu, max_len %llu): no crash\n", argv[0],
                 corpus.size(), static_cast<unsigned long long>(done), elapsed, static_cast<unsigned long long>(seed),
                 static_cast<unsigned long long>(max_len));
    return 0;
}
