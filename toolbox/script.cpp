// The toolbox's script lines and answers.
#include "toolbox/script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "common/text.h"
#include "toolbox/pls/mat_model.h"

namespace veridan::toolbox {

namespace fs = std::filesystem;
using pls::PlsError;

namespace {

// Runs the toolbox's script lines against a workspace of variables and shapes their results into
// answers. Session::Issue cuts a line into statements and hands them one by one to Statement,
// which stores variables or appends outputs that Issue joins at the end. A text variable is kept
// as written; its use decides whether ParseDso reads it as data or ResolveScriptPath and Load turn
// it into a model. Helpers refuse bad input by throwing PlsError, which Issue turns into an
// answer. StartCommand needs no session and reports by number instead.
constexpr std::size_t kMaxVariables = 256;
// Load empties the whole cache when this many models are held, rather than dropping the oldest.
constexpr std::size_t kMaxCachedModels = 8;

using common::Trim;

// The cast matters here and in IsIdent: std::isalpha and std::isalnum are undefined for negative
// values, which a plain char can hold for bytes above 127.
bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdent(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The whole trimmed piece must be one number: "12 3" and "4x" give nullopt because parsing stops
// before the end, and a value beyond the range of double is refused through r.ec. std::from_chars
// ignores the locale but takes no leading '+', so that sign is removed first. It does accept "inf"
// and "nan", so callers must cope with both.
std::optional<double> Number(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Without a precision, std::to_chars writes the shortest text that reads back as the same double,
// whatever the locale. That text fits well within 64 characters, so the result code needs no test.
std::string FormatNumber(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Comma-separated numbers; one empty piece at the end (a trailing comma) is allowed.
std::vector<double> NumberList(std::string_view text, const char* what) {
  // "1, 2," gives {1, 2}: after the second comma nothing is left and the loop ends. "1,,2" throws,
  // because the empty piece in the middle is not a number. Empty text gives an empty list, which
  // the caller has to judge.
  std::vector<double> out;
  text = Trim(text);
  // One more than the number of commas is the most pieces there can be, so the vector is allocated
  // once even for long spectra.
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    const auto v = Number(piece);
    if (!v) {
      // The quoted piece is cut to 32 characters so that a long run of bad data does not fill the
      // error answer.
      throw PlsError(std::string(what) + " holds '" + std::string(Trim(piece)).substr(0, 32) +
                     "', not a number");
    }
    out.push_back(*v);
    if (comma == std::string_view::npos) break;
    text = Trim(text.substr(comma + 1));
  }
  return out;
}

// Content of the first <tag ...>...</tag> at or after `from`; npos-safe.
std::optional<std::string_view> Element(std::string_view xml, std::string_view tag,
                                        std::size_t from = 0) {
  const std::string open = "<" + std::string(tag);
  std::size_t at = xml.find(open, from);
  while (at != std::string_view::npos) {
    // The character after the name must end it, so a search for "data" passes over a tag such as
    // "dataset" and goes on to the next candidate. At the end of the text '\0' stands in and
    // matches neither ending.
    const char next = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
    if (next == '>' || next == ' ') break;
    at = xml.find(open, at + 1);
  }
  if (at == std::string_view::npos) return std::nullopt;
  const auto gt = xml.find('>', at);
  if (gt == std::string_view::npos) return std::nullopt;
  const auto close = xml.find("</" + std::string(tag) + ">", gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return xml.substr(gt + 1, close - gt - 1);
}

}  // namespace

namespace {

fs::path DriveRoot() {
  const char* root = std::getenv("VERIDAN_ROOT");
  // A variable that is set but empty counts as unset, here and for HOME in the next line.
  if (!root || !*root) root = std::getenv("HOME");
  return fs::path(root && *root ? root : "/");
}

// `path` lies inside `folder` (both resolved, so neither ".." nor a link leads out).
bool Inside(const fs::path& path, const fs::path& folder) {
  // Compares whole path elements, not characters, so "/r/EVRI2/m" is not taken to lie inside
  // "/r/EVRI". Running out of path elements inside the loop means that the path is shorter than
  // the folder.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last element of a folder written with a slash
    if (p == path.end() || *p != *f) return false;
  }
  // At least one element must remain, so the folder itself does not count as inside.
  return p != path.end();
}

}  // namespace

fs::path ToolboxFolder() {
  return DriveRoot() / "EVRI";
}

fs::path ResolveScriptPath(std::string_view text) {
  fs::path named;
  // The drive letter is dropped and the rest is put under the root: with the root "/home/u",
  // "C:\EVRI\m.mat" becomes "/home/u/EVRI/m.mat". Backslashes are turned into slashes only in this
  // form.
  if (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
      (text[2] == '\\' || text[2] == '/')) {
    std::string rest(text.substr(3));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // If rest still begins with a slash, operator/ discards DriveRoot() and keeps rest alone, so
    // it is the Inside test below that confines the result.
    named = DriveRoot() / rest;
  } else {
    named = fs::path(std::string(text));
    if (named.is_relative()) named = ToolboxFolder() / named;
  }
  // Resolved before the check, and refused with one text whether or not the file exists, so
  // a command can neither read nor probe files outside the toolbox folder.
  std::error_code ec;
  // weakly_canonical resolves the part of a path that exists and normalizes the remainder, so a
  // missing file still gets a comparable path. Both sides have to be resolved, or a link within
  // the folder's own path would make the comparison fail.
  const fs::path folder = fs::weakly_canonical(ToolboxFolder(), ec);
  const fs::path file = ec ? fs::path() : fs::weakly_canonical(named, ec);
  // An embedded NUL is refused because system calls end a path there, while the comparison in
  // Inside sees the characters after it.
  if (ec || text.find('\0') != std::string_view::npos || !Inside(file, folder)) {
    throw PlsError("model path '" + std::string(text).substr(0, 200) +
                   "' is outside the toolbox folder");
  }
  return file;
}

DsoData ParseDso(std::string_view xml) {
  xml = Trim(xml);
  // The object must start the text once blanks are trimmed, so anything in front of it, even an
  // XML declaration, is refused.
  if (xml.find("<obj") != 0 || xml.find("dso") == std::string_view::npos) {
    throw PlsError("data is not a dso object");
  }
  DsoData d;
  const auto data = Element(xml, "data");
  if (!data) throw PlsError("data object holds no <data> element");
  d.values = NumberList(*data, "data");
  // The axis is optional, but once the element is present it must hold content. The two list
  // lengths are not compared here; the caller receives them as read.
  if (const auto axisscale = Element(xml, "axisscale")) {
    const auto content = Element(*axisscale, "content");
    if (!content) throw PlsError("data axisscale holds no <content> element");
    d.axis = NumberList(*content, "axisscale");
  }
  if (d.values.empty()) throw PlsError("data holds no values");
  return d;
}

int StartCommand(std::string_view command) {
  command = Trim(command);
  constexpr std::string_view kName = "solo_predictor";
  // Only the beginning is compared. Whatever follows the name must be empty or start with the
  // settings option, so "solo_predictorX" still ends in 1.
  if (command.substr(0, kName.size()) != kName) return 1;
  command = Trim(command.substr(kName.size()));
  if (command.empty()) return 0;
  constexpr std::string_view kSettings = "-loadsettings";
  if (command.substr(0, kSettings.size()) != kSettings) return 1;
  command = Trim(command.substr(kSettings.size()));
  // One surrounding pair of quotes is removed. The size test keeps a single '"' from being taken
  // as both the opening and the closing one.
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"') {
    command = command.substr(1, command.size() - 2);
  }
  if (command.empty()) return 1;
  // The settings file is optional; one that is named but present must be readable.
  fs::path file;
  try {
    file = ResolveScriptPath(command);
  } catch (const PlsError&) {
    return 2;  // outside the toolbox folder: never opened
  }
  std::error_code ec;
  // A named file that does not exist is accepted like no file at all; only one that exists has to
  // be readable.
  if (!fs::exists(file, ec)) return 0;
  std::ifstream in(file);
  // Opening alone does not tell a file from a directory, hence the second test.
  return in && fs::is_regular_file(file, ec) ? 0 : 2;
}

// ---- Session ----

struct Session::Value {
  enum Kind { Num, Text, Pred } kind = Num;
  double number = 0;
  std::string text;
  pls::Prediction prediction;
};

// The result of one statement that was not an assignment; isText selects which of the two fields
// Issue reads.
struct Session::Output {
  bool isText = false;
  std::string text;
  std::vector<double> numbers;
};

namespace {

// One step after a variable name. A '.' step fills name, a bracket step fills args and leaves name
// empty: "m.detail.axisscale{2}(5)" has the four steps .detail, .axisscale, {2} and (5).
struct Accessor {
  char kind;  // '.', '{', '('
  std::string name;
  std::vector<double> args;
};

// A reading position in text owned by the caller. At and Done skip blanks but do not consume the
// character they look at, so the caller must advance i itself after a match.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  void Skip() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool At(char c) {
    Skip();
    return i < s.size() && s[i] == c;
  }
  bool Done() {
    Skip();
    return i >= s.size();
  }
  std::string Ident() {
    Skip();
    if (i >= s.size() || !IsIdentStart(s[i])) throw PlsError("a name is expected");
    const std::size_t start = i;
    while (i < s.size() && IsIdent(s[i])) ++i;
    return std::string(s.substr(start, i - start));
  }
};

}  // namespace

Session::Session(ModelLoader loader) : loader_(std::move(loader)) {}

std::shared_ptr<const pls::Model> Session::Load(const fs::path& path) {
  // A loader given to the constructor replaces both the file reading and the cache below.
  if (loader_) {
    auto m = loader_(path);
    if (!m) throw PlsError("model " + path.string() + " not found");
    return m;
  }
  std::error_code ec;
  // Time and size are taken before the file is read. If it is rewritten during the read, the entry
  // carries the older stamp, so a later call that sees a different time or size reads it again.
  const auto time = fs::last_write_time(path, ec);
  if (ec) throw PlsError("model file " + path.string() + " not found");
  const auto size = fs::file_size(path, ec);
  if (ec) throw PlsError("model file " + path.string() + " cannot be read");
  const std::string key = path.string();
  if (auto it = cache_.find(key);
      it != cache_.end() && it->second.time == time && it->second.size == size) {
    return it->second.model;
  }
  auto model = std::make_shared<const pls::Model>(pls::ReadModelFile(path));
  // Clearing is harmless to callers that still hold a model, because the shared pointer keeps it
  // alive.
  if (cache_.size() >= kMaxCachedModels) cache_.clear();
  cache_[key] = CacheEntry{time, size, model};
  return model;
}

namespace {

// Splits at ';' outside single-quoted strings ('' inside a string is one quote).
std::vector<std::string_view> Statements(std::string_view line) {
  std::vector<std::string_view> out;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A doubled quote flips the state twice and so leaves it as it was, which is why '' needs no
    // case of its own.
    if (line[i] == '\'') quoted = !quoted;
    if (line[i] == ';' && !quoted) {
      out.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  if (quoted) throw PlsError("a quoted text is not closed");
  // The last piece is added even when empty: "a=1;" gives "a=1" and "", and Statement ignores the
  // empty one.
  out.push_back(line.substr(start));
  return out;
}

std::string Unquote(std::string_view s) {
  s = Trim(s);
  if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') throw PlsError("malformed text");
  // Copied in runs between quotes: the data text is thousands of characters.
  const std::string_view body = s.substr(1, s.size() - 2);
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    const auto quote = body.find('\'', i);
    if (quote == std::string_view::npos) {
      out.append(body.substr(i));
      break;
    }
    // Inside the text a quote must be followed by a second one; 'a'b' is refused here.
    if (quote + 1 >= body.size() || body[quote + 1] != '\'') throw PlsError("malformed text");
    // The run is copied with its first quote and the second is skipped: the body it''s yields
    // "it'" and then "s".
    out.append(body.substr(i, quote + 1 - i));
    i = quote + 2;
  }
  return out;
}

std::size_t Index(double v, std::size_t size) {
  // Written as !(v >= 1) so that NaN is refused too. Scripts count from 1, so Index(3, 5) returns
  // 2, and a size of 0 refuses every index.
  if (!(v >= 1) || v != std::floor(v) || v > static_cast<double>(size)) {
    throw PlsError("index " + FormatNumber(v) + " is out of range 1.." + std::to_string(size));
  }
  return static_cast<std::size_t>(v) - 1;
}

// A position past the end gives false. The default empty name suits bracket steps, which carry
// none.
bool NameIs(const std::vector<Accessor>& a, std::size_t i, char kind, const char* name = "") {
  return i < a.size() && a[i].kind == kind && a[i].name == name;
}

}  // namespace

// Handles the forms name = 'text', name = data|model, name = expression, and a bare expression.
// The first three only change vars_; the last appends one Output. A variable is stored after its
// value is complete, so a statement that throws leaves the old value in place.
void Session::Statement(std::string_view text, std::vector<Output>& outputs) {
  text = Trim(text);
  if (text.empty()) return;
  Cursor c{text};
  // Assignment: name = ...
  std::string target;
  if (IsIdentStart(text[0])) {
    // A second cursor looks ahead, so c stays at the start when the statement turns out not to be
    // an assignment. A double "==" is not taken for one.
    Cursor probe{text};
    probe.Ident();
    if (probe.At('=') && !(probe.i + 1 < text.size() && text[probe.i + 1] == '=')) {
      target = c.Ident();
      // Called only for the blanks it skips, so that the step after it passes the '=' itself.
      c.At('=');
      ++c.i;
    }
  }
  const std::string_view rest = Trim(text.substr(c.i));
  if (!target.empty()) {
    // Only a new name counts against the limit; an existing variable can still be replaced when
    // the workspace is full.
    if (vars_.size() >= kMaxVariables && !vars_.count(target)) {
      throw PlsError("too many variables");
    }
    auto value = std::make_shared<Value>();
    // Quoted text is tested before '|' so that a bar inside the text does not turn it into a
    // prediction.
    if (!rest.empty() && rest.front() == '\'') {
      value->kind = Value::Text;
      value->text = Unquote(rest);
      vars_[target] = value;
      return;
    }
    // Only an assignment can hold a prediction. A bare "d|m" falls through to the expression code
    // and is refused there as unexpected text.
    if (const auto bar = rest.find('|'); bar != std::string_view::npos) {
      Cursor l{Trim(rest.substr(0, bar))}, r{Trim(rest.substr(bar + 1))};
      const std::string dataName = l.Ident(), modelName = r.Ident();
      if (!l.Done() || !r.Done())
        throw PlsError("malformed prediction '" + std::string(rest) + "'");
      const auto d = vars_.find(dataName), m = vars_.find(modelName);
      if (d == vars_.end() || d->second->kind != Value::Text) {
        throw PlsError("'" + dataName + "' is not data");
      }
      if (m == vars_.end() || m->second->kind != Value::Text) {
        throw PlsError("'" + modelName + "' is not a model");
      }
      const auto model = Load(ResolveScriptPath(m->second->text));
      if (model->modelType != "PLS")
        throw PlsError("model type " + model->modelType + " cannot predict");
      const DsoData data = ParseDso(d->second->text);
      Eigen::VectorXd x;
      if (data.axis.empty()) {
        // Without an axis the data must be the model's whole axis, point by point.
        if (data.values.size() != model->axisscale.size()) {
          throw PlsError("data has " + std::to_string(data.values.size()) +
                         " values, the model axis " + std::to_string(model->axisscale.size()));
        }
        x.resize(model->Variables());
        // include holds zero-based positions on the model axis: with the values {5, 6, 7} and
        // include {0, 2}, x becomes {5, 7}.
        for (int i = 0; i < model->Variables(); ++i) x(i) = data.values[model->include[i]];
      } else {
        x = pls::ResampleOntoModel(*model, data.axis, data.values);
      }
      value->kind = Value::Pred;
      value->prediction = pls::Predict(*model, {x.data(), static_cast<std::size_t>(x.size())});
      vars_[target] = value;
      return;
    }
  }
  // An expression: a number, or a variable with accessors.
  Cursor e{rest};
  std::vector<double> result;
  std::optional<std::string> textResult;
  // Numbers are tried before names, so "inf" and "nan" are read as numbers even if variables of
  // those names exist.
  if (const auto n = Number(rest)) {
    result.push_back(*n);
  } else {
    const std::string base = e.Ident();
    std::vector<Accessor> acc;
    while (!e.Done()) {
      Accessor a{};
      if (e.At('.')) {
        ++e.i;
        a.kind = '.';
        a.name = e.Ident();
      } else if (e.At('{') || e.At('(')) {
        a.kind = e.s[e.i];
        const char close = a.kind == '{' ? '}' : ')';
        ++e.i;
        // Reads the arguments up to the closing bracket. Each is a literal or the name of a
        // numeric variable; nested expressions are not evaluated. Empty brackets are refused,
        // since an empty argument is neither.
        while (true) {
          e.Skip();
          const std::size_t start = e.i;
          while (e.i < e.s.size() && e.s[e.i] != ',' && e.s[e.i] != close) ++e.i;
          if (e.i >= e.s.size()) throw PlsError("a bracket is not closed");
          const std::string_view arg = Trim(e.s.substr(start, e.i - start));
          if (const auto v = Number(arg)) {
            a.args.push_back(*v);
          } else {
            const auto var = vars_.find(std::string(arg));
            if (var == vars_.end() || var->second->kind != Value::Num) {
              throw PlsError("'" + std::string(arg) + "' is not a number");
            }
            a.args.push_back(var->second->number);
          }
          if (e.s[e.i] == close) {
            ++e.i;
            break;
          }
          ++e.i;
        }
      } else {
        throw PlsError("unexpected text in '" + std::string(rest) + "'");
      }
      acc.push_back(std::move(a));
    }
    // The name is looked up only after all steps are parsed, so malformed syntax is reported
    // before an undefined variable.
    const auto var = vars_.find(base);
    if (var == vars_.end()) throw PlsError("'" + base + "' is not defined");
    const Value& v = *var->second;
    const auto unknown = [&] { return PlsError("unknown command '" + std::string(rest) + "'"); };
    if (v.kind == Value::Num) {
      if (!acc.empty()) throw unknown();
      result.push_back(v.number);
    } else if (v.kind == Value::Pred) {
      if (acc.size() != 1 || acc[0].kind != '.') throw unknown();
      const auto& p = v.prediction;
      if (acc[0].name == "prediction") {
        result.assign(p.y.data(), p.y.data() + p.y.size());
      } else if (acc[0].name == "T2") {
        result.push_back(p.T2);
      } else if (acc[0].name == "Q") {
        result.push_back(p.Q);
      } else {
        throw unknown();
      }
    } else {
      // Here a text variable is always taken as a model path. Its bare name is refused after
      // loading, so "b = a" copies a number but not a text.
      const auto model = Load(ResolveScriptPath(v.text));
      const auto& m = *model;
      if (acc.size() == 1 && NameIs(acc, 0, '.', "modeltype")) {
        textResult = m.modelType;
      } else if (acc.size() == 4 && NameIs(acc, 0, '.', "datasource") && acc[1].kind == '{' &&
                 acc[1].args.size() == 1 && NameIs(acc, 2, '.', "include_size") &&
                 acc[3].kind == '(' && acc[3].args.size() == 1) {
        // Block 1 is the spectra (its included variables), block 2 the outputs.
        const double block = acc[1].args[0], dim = acc[3].args[0];
        if (block != 1 && block != 2)
          throw PlsError("datasource{" + FormatNumber(block) + "} does not exist");
        const double count = block == 1 ? m.Variables() : m.Outputs();
        // Dimension 1 answers 1 for either block; dimension 2 gives the count chosen above.
        if (dim == 1)
          result.push_back(1);
        else if (dim == 2)
          result.push_back(count);
        else
          throw PlsError("include_size(" + FormatNumber(dim) + ") does not exist");
      } else if (acc.size() == 3 && NameIs(acc, 0, '.', "detail") && NameIs(acc, 1, '.', "label") &&
                 acc[2].kind == '{' && acc[2].args == std::vector<double>{2, 2}) {
        std::string labels;
        // Each label ends in a newline, including the last; the plain answer in Issue relies on
        // that to leave out its separating space.
        for (const auto& l : m.labels) labels += l + "\n";
        textResult = labels;
      } else if ((acc.size() == 3 || acc.size() == 4) && NameIs(acc, 0, '.', "detail") &&
                 acc[1].kind == '.' && (acc[1].name == "includ" || acc[1].name == "axisscale") &&
                 acc[2].kind == '{' && acc[2].args == std::vector<double>{2} &&
                 (acc.size() == 3 || (acc[3].kind == '(' && acc[3].args.size() == 1))) {
        const bool includ = acc[1].name == "includ";
        const std::size_t size = includ ? m.include.size() : m.axisscale.size();
        const auto item = [&](std::size_t i) {
          // Stored positions count from 0 and scripts from 1, so a stored 4 is answered as 5. Axis
          // values pass unchanged.
          return includ ? m.include[i] + 1.0 : m.axisscale[i];
        };
        // With the final "(n)" one item is answered, without it the whole list.
        if (acc.size() == 4) {
          result.push_back(item(Index(acc[3].args[0], size)));
        } else {
          for (std::size_t i = 0; i < size; ++i) result.push_back(item(i));
        }
      } else {
        throw unknown();
      }
    }
  }
  if (!target.empty()) {
    // A list is accepted only if it holds exactly one number; a text result cannot be assigned.
    if (textResult || result.size() != 1) throw PlsError("'" + target + "' needs one number");
    auto value = std::make_shared<Value>();
    value->number = result[0];
    vars_[target] = value;
    return;
  }
  Output out;
  if (textResult) {
    out.isText = true;
    out.text = *textResult;
  } else {
    out.numbers = std::move(result);
  }
  outputs.push_back(std::move(out));
}

std::string Session::Issue(std::string_view command) {
  constexpr std::string_view kPlain = ":plain;";
  std::string_view line = Trim(command);
  const bool plain = line.substr(0, kPlain.size()) == kPlain;
  if (plain) line.remove_prefix(kPlain.size());
  std::vector<Output> outputs;
  try {
    // Splitting happens inside the try as well, so an unclosed quote is also answered. When a
    // statement fails, the outputs gathered so far are dropped, but variables set by earlier
    // statements of the line remain.
    for (const auto st : Statements(line)) Statement(st, outputs);
  } catch (const std::exception& e) {
    if (plain) return std::string("error: ") + e.what();
    std::string msg = e.what();
    // Messages can quote the command, and an angle bracket from it would read as a tag inside the
    // error element.
    std::replace(msg.begin(), msg.end(), '<', '[');
    std::replace(msg.begin(), msg.end(), '>', ']');
    return "<response><error>" + msg + "</error></response>";
  }
  if (plain) {
    std::string answer;
    for (const auto& o : outputs) {
      // Separates the outputs by one space, unless the previous one already ended its line.
      if (!answer.empty() && answer.back() != '\n') answer += ' ';
      if (o.isText) {
        answer += o.text;
        continue;
      }
      for (std::size_t i = 0; i < o.numbers.size(); ++i) {
        if (i) answer += ' ';
        answer += FormatNumber(o.numbers[i]);
      }
    }
    return answer;
  }
  // Every number of the line in one row; text answers follow as their own elements.
  std::vector<double> numbers;
  std::string texts;
  for (const auto& o : outputs) {
    if (o.isText) texts += "<text>" + o.text + "</text>";
    numbers.insert(numbers.end(), o.numbers.begin(), o.numbers.end());
  }
  std::string answer = "<response>";
  // A line of assignments alone yields an empty response element. "1;2;3" gives one values element
  // of size (1,3) holding 1,2,3.
  if (!numbers.empty()) {
    answer += "<values class=\"numeric\" size=\"(1," + std::to_string(numbers.size()) + ")\">";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (i) answer += ',';
      answer += FormatNumber(numbers[i]);
    }
    answer += "</values>";
  }
  return answer + texts + "</response>";
}

}  // namespace veridan::toolbox
