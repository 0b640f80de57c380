// rasterpng: decodes the printer-command generator's raster stream (framed
// page data, or the payloads alone as a port receives them) into one PNG per
// page.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/toolsupport/counted_nouns.h"
#include "page_pictures.h"
#include "page_raster.h"
#include "raster_stream.h"

namespace {

constexpr const char* kUsage =
    "usage: rasterpng [--plane K] STREAM OUT_PREFIX\n"
    "  Writes OUT_PREFIX-N.png for the Nth page of STREAM (documents one after\n"
    "  another count on): the ink planes printed in\n"
    "  their colours on white, or with --plane K plane K alone as black dots.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "rasterpng: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A negative plane means the colour picture of the ink planes together; the option check below
  // keeps users from entering it themselves.
  int plane = -1;
  std::string stream_path, prefix;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--plane") {
      // The increment consumes the option's value, so the loop does not see it again as a stream
      // name.
      if (++i == argc) return Fail(std::string("--plane needs a plane number\n") + kUsage);
      std::string_view value = argv[i];
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), plane);
      // The whole word must be a number: "3x" stops before its end and is refused, as are an empty
      // word and "-1".
      if (ec != std::errc() || end != value.data() + value.size() || plane < 0 || plane > 5)
        return Fail("--plane takes a number from 0 to 5, not '" + std::string(value) + "'");
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return Fail("unknown option '" + std::string(arg) + "'\n" + kUsage);
    } else if (positional == 0) {
      stream_path = arg;
      ++positional;
    } else if (positional == 1) {
      prefix = arg;
      ++positional;
    } else {
      return Fail(std::string("too many arguments\n") + kUsage);
    }
  }
  if (positional != 2) return Fail(std::string("a stream and an output prefix are needed\n") + kUsage);
  if (prefix.empty()) return Fail("the output prefix is empty");

  std::FILE* file = stream_path == "-" ? stdin : std::fopen(stream_path.c_str(), "rb");
  if (!file) return Fail("cannot open " + stream_path + ": " + std::strerror(errno));
  bool read_failed = false;
  auto read = [&](std::uint8_t* buffer, std::size_t size) {
    std::size_t n = std::fread(buffer, 1, size, file);
    // A short count means either end of file or a read error, and the decoder is given only the
    // count, so the difference is remembered here.
    if (n < size && std::ferror(file)) read_failed = true;
    return n;
  };
  int pages = 0;
  int documents = 0;
  std::uint32_t last_page_number = 0;
  std::string page_error;
  // Runs as pages are delivered. It returns false when a picture cannot be written and leaves the
  // reason in page_error, which is reported after decoding.
  cmdgen::PageRaster raster([&](const cmdgen::DocumentHeader& header, const cmdgen::PageImage& page) {
    if (header.mode == cmdgen::StreamMode::kChecksums) {
      // Two entries of band_checksums count as one checksum, so 10 entries print as 5.
      std::printf("page %u: %zu band checksums (no picture in checksum streams)\n", page.number,
                  page.band_checksums.size() / 2);
      // Checksum pages count too, so such a stream is not reported as holding no page.
      ++pages;
      return true;
    }
    // Files count pages in stream order: a port's file holds one document
    // after another, each numbering its pages from 1.
    if (documents == 0 || page.number <= last_page_number) ++documents;
    // Remembered to spot the next restart: page numbers 1, 2, 1, 2 give documents 1, 1, 2, 2,
    // while the files are numbered 1 to 4.
    last_page_number = page.number;
    const std::string path = prefix + "-" + std::to_string(pages + 1) + ".png";
    // The file name uses pages + 1 because the count rises only after the picture is written.
    if (!rasterpng::WritePagePng(page, plane, path, page_error)) return false;
    std::printf("%s: page %d of the stream (document %d, page %u), %u x %u dots, %s%s\n", path.c_str(),
                pages + 1, documents, page.number, page.width, page.height,
                toolsupport::Counted(page.planes, "plane").c_str(),
                page.cancelled ? ", cancelled" : "");
    ++pages;
    return true;
  });
  std::string error;
  const bool ok = cmdgen::DecodeStream(read, raster, error);
  // Standard input was not opened here, so it is left open.
  if (file != stdin) std::fclose(file);
  // Checked before the decoder's verdict, because a read error looks like the end of the stream
  // and would otherwise be blamed on its contents.
  if (read_failed) return Fail("cannot read " + stream_path + ": " + std::strerror(errno));
  if (!ok) {
    // The most specific reason wins: a picture that could not be written, then the page composer's
    // complaint, and only then the decoder's own error.
    if (!page_error.empty()) return Fail(page_error);
    if (!raster.error().empty()) return Fail(raster.error());
    return Fail(stream_path + " is not a valid raster stream: " + error);
  }
  // A valid stream without pages is not a failure, so the exit status stays 0.
  if (pages == 0) std::printf("the stream holds no page\n");
  return 0;
}
