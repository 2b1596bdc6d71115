// Running GIMP in batch mode with the plug-in in a scratch HOME, and the files it leaves.
#include "tests/plugins/gimp/gimp_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <spng.h>

// Starts child programs with a controlled environment, captures what they print, and turns their
// files and text into values a test can compare. GimpSession builds a scratch home, wraps a Scheme
// script in shared helpers and runs GIMP on it through RunProgram. The script answers through
// results.txt, which Run parses into results_ for Result to search, so Run has to come before
// Result, and a new Run discards the earlier lines. The pitool functions use the same RunProgram,
// and PitoolConvert hands its PNG on to ReadPngRgba.
extern char** environ;

namespace mirelbok::gimp_testing {

namespace {

// A missing file reads as an empty string, so a GIMP that ends before it opens results.txt gives
// Run no lines instead of an exception.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The helpers every script begins with (see GimpSession::Run).
const char* kPrelude = R"scheme(
(define (try thunk)
  (call/cc (lambda (k)
    (let ((old *error-hook*))
      (set! *error-hook* (lambda x (set! *error-hook* old) (k (cons 'failed x))))
      (let ((r (thunk))) (set! *error-hook* old) r)))))
(define (failed? r) (and (pair? r) (eq? (car r) 'failed)))
(define (say . items) (for-each (lambda (x) (display x results)) items) (newline results))
(define (hex-byte n) (let ((s (number->string n 16))) (if (< n 16) (string-append "0" s) s)))
(define (hex v)
  (let loop ((i 0) (acc ""))
    (if (= i (vector-length v)) acc (loop (+ i 1) (string-append acc (hex-byte (vector-ref v i)))))))
(define (load-pi path) (try (lambda () (car (gimp-file-load RUN-NONINTERACTIVE path path)))))
(define (failure-text r)
  (let loop ((items (cdr r)) (acc ""))
    (if (null? items) acc
      (loop (cdr items) (string-append acc (if (string? (car items)) (car items) ""))))))
)scheme";

}  // namespace

// The child writes to two scratch files, not pipes, so it cannot block on a full pipe while the
// parent sits in waitpid. If the program cannot be started, exitCode keeps its -1 and both texts
// are empty.
ProcessResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
    char outName[] = "/tmp/mrbk-out.XXXXXX";
    char errName[] = "/tmp/mrbk-err.XXXXXX";
    const int out = mkstemp(outName);
    const int err = mkstemp(errName);
    if (out < 0 || err < 0) throw std::runtime_error("no scratch files for a program's output");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string key = variable.substr(0, variable.find('='));
        // The display variables are dropped even when the caller names no replacement, so the
        // child does not inherit a screen to connect to.
        bool replaced = key == "DISPLAY" || key == "WAYLAND_DISPLAY";
        for (const auto& given : environment)
            if (given.substr(0, given.find('=')) == key) replaced = true;
        if (!replaced) variables.push_back(variable);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    // envp and args hold bare pointers into the strings of `variables` and `copy`, so neither
    // vector may change between here and the spawn. Both lists must end in a null pointer.
    std::vector<char*> envp, args;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // posix_spawnp takes pointers to non-const characters, which the strings of the const `argv`
    // cannot give.
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = 0;
    ProcessResult result;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A program that exits with 3 gives 3; one ended by signal 11 gives 128 + 11 = 139.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    close(err);
    // The files are opened afresh by name, so reading begins at the first byte and not where the
    // child's writing ended.
    result.out = ReadText(outName);
    result.err = ReadText(errName);
    unlink(outName);
    unlink(errName);
    return result;
}

// A missing file gives an empty vector, the same as an empty one; ReadPngRgba reports both cases
// in one message.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// True for a folder as well as for a plain file, since stat only has to succeed.
bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Quotes and backslashes get a backslash in front, so a"b becomes "a\"b"; other bytes, UTF-8
// included, pass through unchanged.
std::string SchemeString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

GimpSession::GimpSession() {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array.
    char name[] = "/tmp/mrbk-gimp.XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("no scratch folder for GIMP");
    dir_ = name;
    // GIMP finds plug-ins in its configuration's plug-ins folder, each in a folder of its
    // own; the data folders it writes at exit are made so that it has nothing to complain of.
    const std::string config = dir_ + "/.config/GIMP/2.10";
    std::filesystem::create_directories(config + "/plug-ins/file-pi");
    for (const char* folder : {"gradients", "brushes", "patterns", "palettes", "tool-presets"})
        std::filesystem::create_directories(config + "/" + folder);
    // The copy keeps the file's permissions, and with them the right to be executed as a plug-in.
    std::filesystem::copy_file(MIRELBOK_GIMP_PLUGIN, config + "/plug-ins/file-pi/file-pi");
}

GimpSession::~GimpSession() {
    // The overload with an error code is used because an exception must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

ProcessResult GimpSession::Run(const std::string& script) {
    const std::string results = Path("results.txt");
    const std::string file = Path("script.scm");
    // The stream is a temporary that closes at the end of this statement, so the whole script is
    // on disk before GIMP is started.
    std::ofstream(file) << "(define results (open-output-file " << SchemeString(results) << "))\n"
                        << kPrelude << script << "\n(close-output-port results)\n";
    // Without this, a GIMP that fails early would leave the previous run's lines to be read as
    // this run's.
    std::filesystem::remove(results);
    // HOME and the XDG folders all point into the scratch folder, so GIMP reads the configuration
    // laid out by the constructor and not the user's. The C.UTF-8 locale keeps messages
    // untranslated, which tests that compare sentences need, and still allows UTF-8 text.
    std::vector<std::string> environment = {
        "HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/.config", "XDG_CACHE_HOME=" + dir_ + "/.cache",
        "XDG_DATA_HOME=" + dir_ + "/.local/share", "LC_ALL=C.UTF-8"};
    // This replaces any inherited ASAN_OPTIONS as a whole, because RunProgram drops variables of
    // the same name.
    if (MIRELBOK_GIMP_SANITIZED) environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    ProcessResult run = RunProgram(
        {MIRELBOK_GIMP, "-i", "-d", "-f", "-b", "(load " + SchemeString(file) + ")", "-b",
         "(gimp-quit 0)"},
        environment);
    results_.clear();
    std::istringstream lines(ReadText(results));
    std::string line;
    while (std::getline(lines, line)) {
        ResultLine parsed;
        // The sentence is cut off before the split into words, or its spaces would scatter it. In
        // "trip scene16 failed bad header" the match is at 12: the message starts at 20, and the
        // first 19 characters stay, leaving the three words trip, scene16 and failed.
        const auto failed = line.find(" failed ");
        if (failed != std::string::npos) {
            parsed.message = line.substr(failed + 8);
            line = line.substr(0, failed + 7);
        }
        std::istringstream words(line);
        std::string word;
        while (words >> word) parsed.words.push_back(word);
        // Many lines may share a first word, such as one "trip" line per sample, hence the
        // multimap.
        if (!parsed.words.empty()) results_.emplace(parsed.words[0], parsed);
    }
    return run;
}

// A missing line is a non-fatal failure and returns an empty ResultLine, so callers must check the
// number of words before indexing them.
ResultLine GimpSession::Result(const std::string& kind, const std::string& name) const {
    const auto range = results_.equal_range(kind);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.words.size() >= 2 && it->second.words[1] == name) return it->second;
    ADD_FAILURE() << "the script wrote no line \"" << kind << " " << name << "\"";
    return {};
}

// Each libspng step runs only while status is still 0, so the first failure is the one reported.
// Width and height may already be set in `picture` when decoding then fails.
bool ReadPngRgba(const std::string& path, RgbaPicture& picture, std::string& error) {
    const Bytes file = ReadBytes(path);
    if (file.empty()) {
        error = path + " is missing or empty";
        return false;
    }
    spng_ctx* context = spng_ctx_new(0);
    // The context reads from `file` in place, so the vector has to outlive the decoding.
    spng_set_png_buffer(context, file.data(), file.size());
    spng_ihdr header;
    std::size_t size = 0;
    int status = spng_get_ihdr(context, &header);
    if (status == 0) status = spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size);
    if (status == 0) {
        picture.width = header.width;
        picture.height = header.height;
        picture.pixels.resize(size);
        // SPNG_DECODE_TRNS carries the PNG's transparency chunk into the alpha bytes; without it
        // an indexed picture's transparent colour would come out opaque.
        status = spng_decode_image(context, picture.pixels.data(), size, SPNG_FMT_RGBA8,
                                   SPNG_DECODE_TRNS);
    }
    spng_ctx_free(context);
    if (status != 0) error = path + ": " + spng_strerror(status);
    return status == 0;
}

// Expects width * height indices, one byte each, and at most 256 palette entries of three bytes:
// 48 palette bytes make 16 entries.
Bytes MakeIndexedPng(std::uint32_t width, std::uint32_t height, const Bytes& indices,
                     const Bytes& palette) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header = {};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_set_ihdr(context, &header);
    spng_plte plte = {};
    plte.n_entries = static_cast<std::uint32_t>(palette.size() / 3);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i)
        plte.entries[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 0};
    spng_set_plte(context, &plte);
    // SPNG_FMT_PNG says the input is already in the header's own format, so the indices are stored
    // as they are.
    spng_encode_image(context, indices.data(), indices.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    int status = 0;
    auto* bytes = static_cast<std::uint8_t*>(spng_get_png_buffer(context, &size, &status));
    Bytes png(bytes, bytes + size);
    // libspng passes ownership of the finished buffer to the caller, so it is freed here and not
    // with the context.
    std::free(bytes);
    spng_ctx_free(context);
    return png;
}

// Splits at the first colon only, so "size: 16 x 4 (shown as 16 x 8: every row doubled)" keeps its
// second colon in the value. When pitool fails, its error output is stored under "error"; fields
// it did not print are absent, and at() on them throws.
std::map<std::string, std::string> PitoolInfo(const std::string& file) {
    const ProcessResult run = RunProgram({MIRELBOK_PITOOL, "info", "-q", file});
    std::map<std::string, std::string> fields;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto value = line.find_first_not_of(' ', colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    if (run.exitCode != 0) fields["error"] = run.err;
    return fields;
}

// The PNG stays at the path `png` afterwards; the caller chooses a place that gets cleaned up.
bool PitoolConvert(const std::string& file, const std::string& png, RgbaPicture& picture,
                   std::string& error) {
    const ProcessResult run = RunProgram({MIRELBOK_PITOOL, "convert", "-q", file, png});
    if (run.exitCode != 0) {
        error = "pitool convert " + file + " failed: " + run.err;
        return false;
    }
    return ReadPngRgba(png, picture, error);
}

// Two lower-case digits per byte without separators: 4D 0A gives "4d0a".
std::string HexBytes(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

}  // namespace mirelbok::gimp_testing
