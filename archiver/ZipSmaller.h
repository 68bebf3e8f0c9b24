// Deflate data a few per cent smaller than zlib's level 9 at a few times
// its cost: the whole source parsed at once by a compressor made for whole
// buffers, at its strongest level. Any inflater reads it as it reads zlib's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace archiver {

// Whether this build can make such data (a build without the compressor
// refuses the setting that asks for it).
bool SmallerDeflateAvailable();

// The raw Deflate stream (no wrapper) of source, one stream for all of it,
// ended by a final block; an empty source gives the stream of no bytes.
// Throws std::bad_alloc when the compressor cannot be had, and
// ECompressionError when this build has none.
std::vector<uint8_t> SmallerDeflate(std::span<const uint8_t> source);

}  // namespace archiver
