// EPUB books built from the input: it is cut at each "\n#--#\n" into the
// container, the package, the navigation document, two chapters and a
// picture, which are zipped by libzip under fixed names, so that mutations
// reach the parsers rather than a checksum. Checked as for FB2.
#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/input/BookInput.h"
#include "fuzz/InputCheck.h"

namespace {

std::vector<uint8_t> Zip(const std::vector<std::string_view>& parts) {
  static const char* const kNames[] = {"META-INF/container.xml", "OEBPS/content.opf", "OEBPS/nav.xhtml",
                                       "OEBPS/one.xhtml", "OEBPS/two.xhtml", "OEBPS/pic.png"};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) std::abort();
  zip_source_t* type = zip_source_buffer(archive, "application/epub+zip", 20, 0);
  zip_file_add(archive, "mimetype", type, 0);
  for (size_t i = 0; i < parts.size() && i < 6; ++i) {
    zip_source_t* member = zip_source_buffer(archive, parts[i].data(), parts[i].size(), 0);
    if (zip_file_add(archive, kNames[i], member, 0) < 0) zip_source_free(member);
  }
  if (zip_close(archive) < 0) std::abort();
  std::vector<uint8_t> bytes;
  if (zip_source_open(buffer) == 0) {
    uint8_t chunk[65536];
    for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    const size_t cut = input.find("\n#--#\n", at);
    parts.push_back(input.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
    if (cut == std::string_view::npos || parts.size() == 6) break;
    at = cut + 6;
  }
  const std::vector<uint8_t> epub = Zip(parts);
  fuzzcheck::ConvertOrRefuse([&] { return bookinput::ConvertBook(epub, "book.epub", {}); });
  return 0;
}
