// The smallest Deflate data for an entry, at many times the cost of zlib's
// level 9: an optimal parse of the whole source tried over and over. Any
// inflater reads it as it reads zlib's; the level-9 chunks of a prepared
// entry are only where the writer reports progress and meets a short write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace archiver {

// How the data of a deflated entry is made.
enum class TZipDeflater {
  dfZlib,      // zlib at the entry's level, chunk by chunk (the classic bytes)
  dfSmallest,  // the smallest Deflate stream found for the whole source
  dfSmaller,   // one stream for the whole source from a stronger parse than
               // zlib's, at a few times its time (ZipSmaller.h)
};

// Whether deflater makes one stream of the whole source at once, rather
// than zlib's chunks: such a source must be held whole to be deflated.
constexpr bool DeflatesWholeSource(TZipDeflater deflater) { return deflater != TZipDeflater::dfZlib; }

// The raw Deflate stream (no zlib or gzip wrapper) of source, one stream
// for all of it, ended by a final block. An empty source gives the stream
// of no bytes.
std::vector<uint8_t> SmallestDeflate(std::span<const uint8_t> source);

}  // namespace archiver
