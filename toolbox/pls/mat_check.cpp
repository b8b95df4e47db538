// Bounds checks of a version 5 MAT file's data elements (little-endian files, as written here
// and by the common tools).
#include "toolbox/pls/mat_check.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace veridan::pls {
namespace {

// Walks the tagged elements of a MAT file held in memory and compares the lengths and counts they
// claim with the bytes present. CheckMat5Layout tests the header and hands the rest to
// CheckElements, which sends arrays to CheckMatrix and compressed elements through Inflate and
// back to itself. CheckMatrix and TakeMatrix call each other to descend into cells and struct
// fields. An empty string means no objection; otherwise the text gives the reason, and the first
// one found ends the walk.
constexpr std::uint32_t kMiInt8 = 1, kMiInt32 = 5, kMiUInt32 = 6, kMiMatrix = 14,
                        kMiCompressed = 15;
constexpr std::size_t kMaxInflated = 64u * 1024u * 1024u;
// Top-level arrays have depth 0, so depth 8 still passes and depth 9 is refused, which bounds the
// recursion.
constexpr int kMaxDepth = 8;
constexpr double kMaxElements = 1e8;

// data is a view into the caller's buffer, so an Element must not outlive the bytes it was read
// from.
struct Element {
  std::uint32_t type = 0;
  std::string_view data;
  std::size_t size = 0;  // bytes the element takes, tag and padding included
};

// memcpy avoids a misaligned read; the value comes out in the host's byte order.
std::uint32_t U32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The element at the start of `in`; false when its tag or claimed length does not fit.
bool Next(std::string_view in, Element& e) {
  if (in.size() < 8) return false;
  const std::uint32_t first = U32(in.data());
  // For example, a first word of 0x00030001 means type 1 with 3 bytes of data, held in the second
  // word, and the element takes 8 bytes in all.
  if ((first >> 16) != 0) {  // small element: type and length share the first word
    const std::size_t n = first >> 16;
    if (n > 4) return false;
    e = {first & 0xFFFF, in.substr(4, n), 8};
    return true;
  }
  const std::size_t n = U32(in.data() + 4);
  // Subtracting on this side cannot wrap, because at least 8 bytes are known to be present.
  if (n > in.size() - 8) return false;
  const std::size_t padded = (n + 7) / 8 * 8;
  // The min keeps size within the input when padding at the end is absent, so callers can pass it
  // to remove_prefix.
  e = {first, in.substr(8, n), 8 + std::min(padded, in.size() - 8)};
  return true;
}

// Gives the width of one stored value, or 0 for a type not listed; the caller must test for 0
// before dividing by it.
std::size_t TypeBytes(std::uint32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 16:
      return 1;  // int8, uint8, utf8
    case 3:
    case 4:
    case 17:
      return 2;  // int16, uint16, utf16
    case 5:
    case 6:
    case 7:
    case 18:
      return 4;  // int32, uint32, single, utf32
    case 9:
    case 12:
    case 13:
      return 8;  // double, int64, uint64
    default:
      return 0;
  }
}

std::string CheckMatrix(std::string_view in, int depth);

// Takes the next element, which must be a matrix, off `in` and checks it.
std::string TakeMatrix(std::string_view& in, int depth) {
  Element e;
  if (!Next(in, e)) return "an element runs past the end of its parent";
  if (e.type != kMiMatrix) return "a field or cell holds no array";
  in.remove_prefix(e.size);
  return CheckMatrix(e.data, depth + 1);
}

// Reads flags, dimensions and name in that fixed order, cutting each off its own copy of the view,
// so what remains for the switch is the array's content.
std::string CheckMatrix(std::string_view in, int depth) {
  if (depth > kMaxDepth) return "arrays nest too deeply";
  if (in.empty()) return {};  // an empty array
  Element flags, dims, name;
  if (!Next(in, flags) || flags.type != kMiUInt32 || flags.data.size() < 4)
    return "array flags are missing";
  in.remove_prefix(flags.size);
  const std::uint32_t cls = U32(flags.data.data()) & 0xFF;
  if (!Next(in, dims) || dims.type != kMiInt32 || dims.data.size() < 8 || dims.data.size() % 4)
    return "array dimensions are missing";
  in.remove_prefix(dims.size);
  // A double holds products that would wrap in 32 bits: 100000 x 100000 gives 1e10 and is refused
  // as over the limit.
  double count = 1;
  for (std::size_t i = 0; i < dims.data.size(); i += 4) {
    std::int32_t d;
    std::memcpy(&d, dims.data.data() + i, 4);
    if (d < 0) return "a dimension is negative";
    count *= d;
  }
  if (count > kMaxElements) return "an array claims too many elements";
  if (!Next(in, name) || name.type != kMiInt8) return "an array name is missing";
  in.remove_prefix(name.size);
  const auto n = static_cast<std::size_t>(count);
  switch (cls) {
    case 1: {  // cell
      // Each cell needs at least an 8-byte tag, so 80 remaining bytes can hold at most 10 cells.
      // Testing this first refuses a false count before the loop starts.
      if (n > in.size() / 8) return "a cell array claims more cells than the file holds";
      for (std::size_t i = 0; i < n; ++i)
        if (auto why = TakeMatrix(in, depth); !why.empty()) return why;
      return {};
    }
    case 2: {  // struct
      Element length, names;
      if (!Next(in, length) || length.type != kMiInt32 || length.data.size() != 4)
        return "a struct's field name length is missing";
      in.remove_prefix(length.size);
      const std::uint32_t l = U32(length.data.data());
      if (!Next(in, names) || names.type != kMiInt8) return "a struct's field names are missing";
      in.remove_prefix(names.size);
      // Names sit in slots of l bytes: 96 bytes with l = 32 make 3 fields. Refusing 0 here also
      // protects the division, and a negative length reads as a huge unsigned one.
      if (l == 0 || l > 64 || names.data.size() % l) return "a struct's field names are malformed";
      const std::size_t fields = names.data.size() / l;
      // Dividing twice avoids a product that could overflow: 480 bytes and 3 fields allow 20
      // struct elements. A struct without fields skips the test, and its loop below runs zero
      // times.
      if (fields != 0 && n > in.size() / 8 / fields)
        return "a struct claims more fields than the file holds";
      for (std::size_t i = 0; i < n * fields; ++i)
        if (auto why = TakeMatrix(in, depth); !why.empty()) return why;
      return {};
    }
    case 4:  // char
    case 6:
    case 7:
    case 8:  // double, single, int8
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: {  // integers
      // An empty array may still carry a data element, and the MAT library sizes its buffer
      // from that element's tag rather than from the dimensions, so the tag must fit too.
      Element real;
      if (n == 0 && in.empty()) return {};
      if (!Next(in, real)) return "array data run past the end of the file";
      if (n == 0) return {};
      const std::size_t bytes = TypeBytes(real.type);
      if (bytes == 0) return "array data have an unknown type";
      // The width comes from the stored type, not the array class, as the two may differ. Division
      // rounds down, so 20 bytes of doubles count as 2 values.
      if (real.data.size() / bytes < n) return "an array holds fewer values than it claims";
      return {};
    }
    default:
      return "the file holds an array of a kind a model does not use";
  }
}

std::string Inflate(std::string_view in, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "cannot inflate a compressed element";
  // A first guess at the size, 5024 bytes for 1000 of input; the loop doubles it when full, up to
  // the cap.
  out.resize(std::min<std::size_t>(in.size() * 4 + 1024, kMaxInflated));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::size_t done = 0;
  int r = Z_OK;
  while (r != Z_STREAM_END) {
    if (done == out.size()) {
      if (out.size() >= kMaxInflated) {
        inflateEnd(&z);
        return "a compressed element inflates beyond 64 MiB";
      }
      out.resize(std::min(out.size() * 2, kMaxInflated));
    }
    // Set again on each pass because resize may have moved the buffer.
    z.next_out = reinterpret_cast<Bytef*>(out.data() + done);
    z.avail_out = static_cast<uInt>(out.size() - done);
    r = inflate(&z, Z_NO_FLUSH);
    done = out.size() - z.avail_out;
    if (r != Z_OK && r != Z_STREAM_END) {
      inflateEnd(&z);
      return "a compressed element is damaged";
    }
    if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // truncated stream
  }
  inflateEnd(&z);
  // Cuts off the unused tail, whose zero bytes CheckElements would otherwise read as further
  // elements.
  out.resize(done);
  return {};
}

// The inner call passes mayCompress as false, so inflation goes one level deep. Elements of other
// types are stepped over.
std::string CheckElements(std::string_view in, bool mayCompress) {
  while (in.size() >= 8) {
    Element e;
    if (!Next(in, e)) return "an element runs past the end of the file";
    in.remove_prefix(e.size);
    if (e.type == kMiMatrix) {
      if (auto why = CheckMatrix(e.data, 0); !why.empty()) return why;
    } else if (e.type == kMiCompressed && mayCompress) {
      std::string inflated;
      if (auto why = Inflate(e.data, inflated); !why.empty()) return why;
      if (auto why = CheckElements(inflated, false); !why.empty()) return why;
    }
  }
  return {};
}

}  // namespace

std::string CheckMat5Layout(std::string_view file) {
  // The length must be tested first, since the next line reads bytes 126 and 127 and the elements
  // start at 128.
  if (file.size() < 128) return "the file is shorter than a MAT file header";
  if (file[126] != 'I' || file[127] != 'M') return "the file is not a little-endian MAT file";
  return CheckElements(file.substr(128), true);
}

}  // namespace veridan::pls
