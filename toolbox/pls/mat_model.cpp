// MAT v5 reading and writing of PLS models through libmatio.
#include "toolbox/pls/mat_model.h"

#include <matio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include "common/atomic_file.h"
#include "toolbox/pls/mat_check.h"

namespace veridan::pls {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxFileBytes = 64u * 1024u * 1024u;

// matio reports through a process-wide log; its messages go nowhere so a bad file never
// prints on the user's terminal — the caller gets its own error text instead.
void QuietLog(int, char*) {}
// Mat_LogInitFunc changes state shared by the whole process, so once_flag lets concurrent readers
// and writers install the sink a single time. ReadModelFile and WriteModelFile both call this
// before their first matio call.
void InstallQuietLog() {
  static std::once_flag once;
  std::call_once(once, [] { Mat_LogInitFunc("plstoolbox", QuietLog); });
}

struct MatCloser {
  void operator()(mat_t* m) const { Mat_Close(m); }
};
// Mat_VarFree releases a struct together with its fields and cells. Pointers from Field and
// Mat_VarGetCell are therefore borrowed: they stay valid while the top variable lives and must not
// be freed on their own.
struct VarFreer {
  void operator()(matvar_t* v) const { Mat_VarFree(v); }
};

// Multiplies the dimensions, so 2x3 gives 6. A null variable, one without dimensions, or a product
// above 2^40 gives 0.
std::size_t Elements(const matvar_t* v) {
  if (!v || v->rank < 1 || !v->dims) return 0;
  std::size_t n = 1;
  for (int i = 0; i < v->rank; ++i) {
    // The limit is tested by division before multiplying, so the product cannot wrap. With
    // dimensions 2^20 and 2^21, n is 2^20 in the second round and the quotient is 2^19, so the
    // result is 0. A zero dimension skips the division.
    if (v->dims[i] != 0 && n > (std::size_t{1} << 40) / v->dims[i]) return 0;
    n *= v->dims[i];
  }
  return n;
}

// Looks the field up in element 0, which is why ReadModelFile first insists on a 1x1 struct. With
// required false, a missing field comes back as null and the caller must test for it. The
// const_cast is there because matio's getters take non-const pointers.
const matvar_t* Field(const matvar_t* s, const char* name, bool required = true) {
  matvar_t* f = Mat_VarGetStructFieldByName(const_cast<matvar_t*>(s), name, 0);
  if (!f && required) throw PlsError(std::string("model field '") + name + "' is missing");
  return f;
}

// The size of out decides how many elements are read, so the caller must already have shown that
// the data holds that many values of type T.
template <typename T>
void CopyAs(const matvar_t* v, std::vector<double>& out) {
  const T* p = static_cast<const T*>(v->data);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(p[i]);
}

// Values of a real numeric array in column-major order.
std::vector<double> Numbers(const matvar_t* v, const char* name) {
  // matio keeps complex data as separate real and imaginary buffers behind data, so the plain
  // array read in CopyAs would misinterpret it.
  if (v->isComplex) throw PlsError(std::string("model field '") + name + "' is complex");
  const std::size_t n = Elements(v);
  if (!v->data && n > 0) throw PlsError(std::string("model field '") + name + "' has no data");
  std::vector<double> out(n);
  // An empty array returns before its class is looked at, so from here on n is at least 1 and
  // needed is 0 only for a class that is not numeric.
  if (n == 0) return out;
  // Bytes the array must hold: a 3x2 int16 array needs 6 * 2 = 12. Elements caps n at 2^40, so the
  // factor of 8 cannot overflow 64 bits.
  const std::size_t needed = n * [&]() -> std::size_t {
    switch (v->class_type) {
      case MAT_C_DOUBLE:
      case MAT_C_INT64:
      case MAT_C_UINT64:
        return 8;
      case MAT_C_SINGLE:
      case MAT_C_INT32:
      case MAT_C_UINT32:
        return 4;
      case MAT_C_INT16:
      case MAT_C_UINT16:
        return 2;
      case MAT_C_INT8:
      case MAT_C_UINT8:
        return 1;
      default:
        return 0;
    }
  }();
  if (needed == 0) throw PlsError(std::string("model field '") + name + "' is not numeric");
  // CopyAs reads n values without looking at nbytes, so this comparison is what keeps it inside
  // the buffer.
  if (v->nbytes < needed) throw PlsError(std::string("model field '") + name + "' is truncated");
  // This switch must name the same classes as the one that computes the element size. 64-bit
  // integers beyond 2^53 are rounded when they become doubles.
  switch (v->class_type) {
    case MAT_C_DOUBLE:
      CopyAs<double>(v, out);
      break;
    case MAT_C_SINGLE:
      CopyAs<float>(v, out);
      break;
    case MAT_C_INT64:
      CopyAs<std::int64_t>(v, out);
      break;
    case MAT_C_UINT64:
      CopyAs<std::uint64_t>(v, out);
      break;
    case MAT_C_INT32:
      CopyAs<std::int32_t>(v, out);
      break;
    case MAT_C_UINT32:
      CopyAs<std::uint32_t>(v, out);
      break;
    case MAT_C_INT16:
      CopyAs<std::int16_t>(v, out);
      break;
    case MAT_C_UINT16:
      CopyAs<std::uint16_t>(v, out);
      break;
    case MAT_C_INT8:
      CopyAs<std::int8_t>(v, out);
      break;
    case MAT_C_UINT8:
      CopyAs<std::uint8_t>(v, out);
      break;
    default:
      break;
  }
  return out;
}

Eigen::MatrixXd Matrix(const matvar_t* v, const char* name) {
  const auto values = Numbers(v, name);
  if (v->rank != 2) throw PlsError(std::string("model field '") + name + "' is not 2-D");
  // Eigen's default storage is column-major, as in MAT files, so the values are copied in one
  // block without transposing. In a 2x3 matrix, element (1,2) sits at 2 * 2 + 1 = 5 on both sides.
  Eigen::MatrixXd m(static_cast<Eigen::Index>(v->dims[0]), static_cast<Eigen::Index>(v->dims[1]));
  if (!values.empty()) std::memcpy(m.data(), values.data(), values.size() * sizeof(double));
  return m;
}

// Takes a row or a column, since other tools may write either. An empty array passes whatever its
// two dimensions are and gives a vector of length 0, which Finish later refuses where a size is
// required.
Eigen::VectorXd Vector(const matvar_t* v, const char* name) {
  const auto values = Numbers(v, name);
  if (v->rank != 2 || (v->dims[0] != 1 && v->dims[1] != 1 && !values.empty())) {
    throw PlsError(std::string("model field '") + name + "' is not a vector");
  }
  // The Map only views values, but the return type is an owning vector, so the numbers are copied
  // before values goes away.
  return Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

// Returns exactly one char for each array element, in storage order. Labels relies on that length
// when it picks characters out of a char matrix.
std::string Text(const matvar_t* v, const char* name) {
  if (v->class_type != MAT_C_CHAR)
    throw PlsError(std::string("model field '") + name + "' is not text");
  const std::size_t n = Elements(v);
  std::string out;
  if (n == 0) return out;
  if (!v->data) throw PlsError(std::string("model field '") + name + "' has no data");
  // Text is stored as one-byte or two-byte units. Width 1 is also the fallback for types not
  // recognised here, which the next test sorts out by accepting only the one-byte types it lists.
  const std::size_t width = (v->data_type == MAT_T_UINT16 || v->data_type == MAT_T_UTF16) ? 2 : 1;
  if (v->data_type != MAT_T_UINT8 && v->data_type != MAT_T_UTF8 && v->data_type != MAT_T_INT8 &&
      width == 1) {
    throw PlsError(std::string("model field '") + name + "' has an unknown text encoding");
  }
  if (v->nbytes < n * width) throw PlsError(std::string("model field '") + name + "' is truncated");
  // Row vectors are the usual text; a char matrix is read row by row.
  for (std::size_t i = 0; i < n; ++i) {
    unsigned code = 0;
    if (width == 1) {
      code = static_cast<const unsigned char*>(v->data)[i];
    } else {
      // memcpy reads the two-byte unit without assuming that the buffer is aligned for it.
      std::uint16_t c;
      std::memcpy(&c, static_cast<const char*>(v->data) + 2 * i, 2);
      code = c;
    }
    out.push_back(code < 128 ? static_cast<char>(code) : '?');
  }
  return out;
}

// Accepts the two usual ways of storing a list of strings: a char matrix padded with blanks, or a
// cell array with one text per cell. The number of labels found here becomes the model's number of
// outputs.
std::vector<std::string> Labels(const matvar_t* v) {
  std::vector<std::string> out;
  if (v->class_type == MAT_C_CHAR) {
    // A char matrix: one label a row, blanks at the end trimmed.
    if (v->rank != 2) throw PlsError("model field 'labels' is not 2-D");
    const std::string all = Text(v, "labels");
    const std::size_t rows = v->dims[0], cols = v->dims[1];
    for (std::size_t r = 0; r < rows; ++r) {
      std::string s;
      // Characters lie column by column, so a row is gathered in steps of rows. The labels "ab"
      // and "cd" are stored as "acbd"; for r = 1 the indices 1 and 3 give "cd".
      for (std::size_t c = 0; c < cols; ++c) s.push_back(all[c * rows + r]);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      out.push_back(s);
    }
    return out;
  }
  if (v->class_type != MAT_C_CELL)
    throw PlsError("model field 'labels' is not a cell array of text");
  const std::size_t n = Elements(v);
  for (std::size_t i = 0; i < n; ++i) {
    matvar_t* c = Mat_VarGetCell(const_cast<matvar_t*>(v), static_cast<int>(i));
    if (!c) throw PlsError("model field 'labels' has an empty cell");
    out.push_back(Text(c, "labels"));
  }
  return out;
}

std::vector<double> Row(const Eigen::VectorXd& v) {
  return {v.data(), v.data() + v.size()};
}

// The data must be in column-major order, which lets Eigen matrices be passed as they are. With
// the last argument 0 matio copies the values, so the source need only live until this call
// returns, and the const_cast does not lead to a write.
matvar_t* NumberVar(const char* name, std::size_t rows, std::size_t cols, const double* data) {
  size_t dims[2] = {rows, cols};
  return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, const_cast<double*>(data), 0);
}

// The width is the number of bytes in the string, not of characters.
matvar_t* TextVar(const char* name, const std::string& s) {
  size_t dims[2] = {1, s.size()};
  return Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UTF8, 2, dims, const_cast<char*>(s.data()), 0);
}

}  // namespace

// The checks run from cheap to costly: size, endian mark, element layout, and only then matio. The
// fields are then converted one by one, and Finish has the last word on how their sizes fit
// together.
Model ReadModelFile(const fs::path& path) {
  InstallQuietLog();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw PlsError("model file " + path.string() + " not found");
  const auto size = fs::file_size(path, ec);
  // The limit is tested before the buffer below is allocated, since that buffer is as large as the
  // file. A failed size query ends here too.
  if (ec || size > kMaxFileBytes) throw PlsError("model file " + path.string() + " is too large");
  {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
      throw PlsError("model file " + path.string() + " cannot be read");
    // Whatever its header text says, the MAT library reads a file by its endian mark.
    const bool marked = bytes.size() >= 128 && ((bytes[126] == 'I' && bytes[127] == 'M') ||
                                                (bytes[126] == 'M' && bytes[127] == 'I'));
    // An empty or very short file reads without error above and is refused here, because the mark
    // sits in bytes 126 and 127.
    if (!marked) throw PlsError("model file " + path.string() + " is not a MAT file");
    if (auto why = CheckMat5Layout(bytes); !why.empty())
      throw PlsError("model file " + path.string() + " is damaged: " + why);
  }
  std::unique_ptr<mat_t, MatCloser> mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
  if (!mat) throw PlsError("model file " + path.string() + " is not a MAT file");
  // The endian mark alone does not prove version 5, so the version that matio found is tested as
  // well.
  if (Mat_GetVersion(mat.get()) != MAT_FT_MAT5) {
    throw PlsError("model file " + path.string() + " is not a version 5 MAT file");
  }
  std::unique_ptr<matvar_t, VarFreer> var(Mat_VarRead(mat.get(), "model"));
  if (!var) throw PlsError("model file " + path.string() + " holds no variable 'model'");
  if (var->class_type != MAT_C_STRUCT || Elements(var.get()) != 1) {
    throw PlsError("variable 'model' is not a 1x1 struct");
  }
  const matvar_t* s = var.get();
  Model m;
  m.modelType = Text(Field(s, "modeltype"), "modeltype");
  m.labels = Labels(Field(s, "labels"));
  const auto axis = Vector(Field(s, "axisscale"), "axisscale");
  m.axisscale.assign(axis.data(), axis.data() + axis.size());
  const auto include = Vector(Field(s, "include"), "include");
  for (double d : include) {
    // Written as a negation so that NaN is refused too. The upper bound keeps the cast to int in
    // range, and the floor test refuses values such as 2.5.
    if (!(d >= 1 && d <= 1e9) || d != std::floor(d)) {
      throw PlsError("model include holds a value that is not a 1-based index");
    }
    // Files count from 1 and the model from 0, so 1 becomes 0. Whether the index lies on the axis
    // is left to Finish, which compares it with the length of axisscale.
    m.include.push_back(static_cast<int>(d) - 1);
  }
  m.xmean = Vector(Field(s, "xmean"), "xmean");
  m.xscale = Vector(Field(s, "xscale"), "xscale");
  m.ymean = Vector(Field(s, "ymean"), "ymean");
  m.W = Matrix(Field(s, "W"), "W");
  m.P = Matrix(Field(s, "P"), "P");
  m.C = Matrix(Field(s, "C"), "C");
  m.B = Matrix(Field(s, "B"), "B");
  m.scoreVar = Vector(Field(s, "scorevar"), "scorevar");
  // The flag is optional because no calculation depends on it: Predict divides by xscale in either
  // case. A missing or empty field leaves it false.
  if (const matvar_t* a = Field(s, "autoscale", false)) {
    const auto v = Numbers(a, "autoscale");
    m.autoscale = !v.empty() && v[0] != 0;
  }
  // Must come after all the fields are set. It checks them against each other and derives R, which
  // is not stored in the file.
  Finish(m);
  return m;
}

// R is left out of the file because ReadModelFile derives it again. Indices and layouts mirror
// what that function expects, so a change on one side needs the same change on the other.
void WriteModelFile(const fs::path& path, const Model& m) {
  InstallQuietLog();
  // matio writes only to a named file: it builds the file in the temporary folder, and the
  // bytes then replace the target atomically.
  std::random_device rd;
  const fs::path tmp = fs::temp_directory_path() / ("veridan-model-" + std::to_string(::getpid()) +
                                                    "-" + std::to_string(rd()) + ".mat");
  {
    std::unique_ptr<mat_t, MatCloser> mat(Mat_CreateVer(tmp.c_str(), nullptr, MAT_FT_MAT5));
    if (!mat) throw PlsError("cannot create " + tmp.string());
    // A struct field can be set only if its name is declared here, so a new field needs an entry
    // in this list as well as a call to set.
    const char* fields[] = {"modeltype", "labels",   "axisscale", "include",   "xmean",
                            "xscale",    "ymean",    "W",         "P",         "C",
                            "B",         "scorevar", "ncomp",     "autoscale", "version"};
    constexpr int kFields = sizeof fields / sizeof fields[0];
    size_t one[2] = {1, 1};
    std::unique_ptr<matvar_t, VarFreer> s(Mat_VarCreateStruct("model", 2, one, fields, kFields));
    if (!s) throw PlsError("cannot build the model struct");
    // Hands the variable over to the struct, which frees it along with itself. The caller must not
    // free or reuse it afterwards.
    const auto set = [&](const char* name, matvar_t* v) {
      if (!v) throw PlsError(std::string("cannot write model field ") + name);
      Mat_VarSetStructFieldByName(s.get(), name, 0, v);
    };
    set("modeltype", TextVar("modeltype", m.modelType));
    size_t cellDims[2] = {1, m.labels.size()};
    // The cell array starts without contents; the loop fills its slots, and each text then belongs
    // to the array.
    matvar_t* cell = Mat_VarCreate("labels", MAT_C_CELL, MAT_T_CELL, 2, cellDims, nullptr, 0);
    if (!cell) throw PlsError("cannot write model field labels");
    for (std::size_t i = 0; i < m.labels.size(); ++i) {
      Mat_VarSetCell(cell, static_cast<int>(i), TextVar("", m.labels[i]));
    }
    set("labels", cell);
    set("axisscale", NumberVar("axisscale", 1, m.axisscale.size(), m.axisscale.data()));
    std::vector<double> include;
    // Back to the 1-based indices of the file: 0 is written as 1.
    for (int i : m.include) include.push_back(i + 1.0);
    set("include", NumberVar("include", 1, include.size(), include.data()));
    const auto xmean = Row(m.xmean), xscale = Row(m.xscale), ymean = Row(m.ymean),
               scoreVar = Row(m.scoreVar);
    set("xmean", NumberVar("xmean", 1, xmean.size(), xmean.data()));
    set("xscale", NumberVar("xscale", 1, xscale.size(), xscale.data()));
    set("ymean", NumberVar("ymean", 1, ymean.size(), ymean.data()));
    set("W", NumberVar("W", m.W.rows(), m.W.cols(), m.W.data()));
    set("P", NumberVar("P", m.P.rows(), m.P.cols(), m.P.data()));
    set("C", NumberVar("C", m.C.rows(), m.C.cols(), m.C.data()));
    set("B", NumberVar("B", m.B.rows(), m.B.cols(), m.B.data()));
    set("scorevar", NumberVar("scorevar", 1, scoreVar.size(), scoreVar.data()));
    // Named variables, because NumberVar needs an address to read from. ReadModelFile does not
    // read ncomp; it takes the number of components from the columns of W.
    const double ncomp = m.Components(), autoscale = m.autoscale ? 1 : 0, version = 1;
    set("ncomp", NumberVar("ncomp", 1, 1, &ncomp));
    set("autoscale", NumberVar("autoscale", 1, 1, &autoscale));
    set("version", NumberVar("version", 1, 1, &version));
    if (Mat_VarWrite(mat.get(), s.get(), MAT_COMPRESSION_NONE) != 0) {
      // The file is closed before it is removed, so matio no longer holds it open when it goes.
      mat.reset();
      fs::remove(tmp);
      throw PlsError("cannot write " + tmp.string());
    }
  }
  // The block above has ended, so matio has closed the file and its contents are complete before
  // they are read back.
  std::string bytes;
  try {
    bytes = common::ReadWholeFile(tmp);
  } catch (const std::exception& e) {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed removal cannot hide the read
    // error reported next.
    fs::remove(tmp, ec);
    throw PlsError(e.what());
  }
  std::error_code ec;
  // The bytes are in memory now, so the temporary file can go before the target is written,
  // whether or not that write succeeds.
  fs::remove(tmp, ec);
  try {
    common::WriteFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    // Turns the helper's exception into PlsError, the type callers of this module are told to
    // expect.
    throw PlsError(e.what());
  }
}

}  // namespace veridan::pls
