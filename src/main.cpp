// romtweak: converts the kanji ROM image "KANJI1.ROM" in the current folder
// into "EXKANJI.ROM" beside it. Takes no arguments; reports failures on
// standard error as "name: description" and through the exit status.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <sys/stat.h>

#include "console_window.hpp"
#include "region_shift.hpp"
#include "same_file.hpp"
#include "storage_sync.hpp"

namespace {

constexpr const char* input_name = "KANJI1.ROM";
constexpr const char* output_name = "EXKANJI.ROM";
constexpr const char* usage_text =
    "Usage : romtweak\n"
    "InputFile :KANJI1.ROM\n"
    "OutputFile:EXKANJI.ROM\n";

// Large enough that a big image costs few system calls, small enough that a
// block read stays in the processor's cache until it is written.
constexpr std::size_t buffer_size = std::size_t{256} * 1024;

// Static, not on the stack: a Windows console program gets a 1 MiB stack.
std::uint8_t input_buffer[buffer_size];
std::uint8_t rewritten_buffer[romtweak::scratch_size];

// Opens `name` with no stream buffer of its own: every read and write then
// moves a whole block in one system call, with no copy through a buffer. A
// stream that keeps its buffer converts just as correctly, only slower, so a
// refusal of setvbuf is no failure.
std::FILE* open_unbuffered(const char* name, const char* mode) {
    std::FILE* file = std::fopen(name, mode);
    if (file != nullptr) {
        (void)std::setvbuf(file, nullptr, _IONBF, 0);
    }
    return file;
}

// Closes the streams a failure leaves open. Their closes' results are
// deliberately not reported: the first failure is the one report line.
void close_after_failure(std::initializer_list<std::FILE*> still_open) {
    for (std::FILE* file : still_open) {
        (void)std::fclose(file);
    }
}

// Reports the failure of the last call made on `name`, closes the streams
// still open and gives the status.
int fail(const char* name, std::initializer_list<std::FILE*> still_open = {}) {
    std::perror(name);
    close_after_failure(still_open);
    return EXIT_FAILURE;
}

// The whole run: its status, 0 for a complete conversion, 1 otherwise.
int run(int argc) {
    if (argc != 1) {
        // The status is 1 whether or not standard error takes the text.
        (void)std::fputs(usage_text, stderr);
        return EXIT_FAILURE;
    }

    std::FILE* input = open_unbuffered(input_name, "rb");
    if (input == nullptr) {
        return fail(input_name);
    }
    // Opening a directory for reading succeeds on Linux and only the first
    // read fails; refuse it here, before the output is truncated.
    struct stat input_status = {};
    if (fstat(fileno(input), &input_status) != 0) {
        return fail(input_name, {input});
    }
    if (S_ISDIR(input_status.st_mode)) {
        errno = EISDIR;
        return fail(input_name, {input});
    }
    // Truncating an output that is the input would destroy the only copy.
    if (romtweak::names_open_file(output_name, input)) {
        // As above: the status already tells of the failure.
        (void)std::fprintf(stderr, "%s: same file as %s\n", output_name, input_name);
        close_after_failure({input});
        return EXIT_FAILURE;
    }

    std::FILE* output = open_unbuffered(output_name, "wb");
    if (output == nullptr) {
        return fail(output_name, {input});
    }

    romtweak::Position position = 0;
    std::size_t got = 0;
    while ((got = std::fread(input_buffer, 1, buffer_size, input)) > 0) {
        const auto [rewritten, unchanged] =
            romtweak::rewrite_block(position, {input_buffer, got}, rewritten_buffer);
        // The unchanged bytes go straight from the read buffer.
        for (const auto part : {rewritten, unchanged}) {
            if (!part.empty() && std::fwrite(part.data(), 1, part.size(), output) != part.size()) {
                return fail(output_name, {input, output});
            }
        }
        position += got;
    }
    // A read error is no end of input: the image written so far is short.
    if (std::ferror(input) != 0) {
        return fail(input_name, {input, output});
    }

    if (std::fclose(input) != 0) {
        return fail(input_name, {output});
    }
    // Success means the image is on storage, not only in the system's cache:
    // a device may refuse a write only when it is made to store it, and a
    // stick ejected later has nothing of it left to write. Once, after the
    // last write.
    if (std::fflush(output) != 0 || !romtweak::sync_to_storage(output)) {
        return fail(output_name, {output});
    }
    if (std::fclose(output) != 0) {
        return fail(output_name);
    }
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** /*argv*/) {
    const int status = run(argc);
    romtweak::wait_before_closing(status);
    return status;
}
