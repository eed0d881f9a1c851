/*
 * Turns the text of an index key expression into a tree of nodes, then runs that tree on record
 * bytes. The parser holds one token ahead; expression, term and call recurse into each other and
 * hand back an Operand, whose type decides where it may stand. Numbers and dates exist just while
 * parsing and must pass through STR or DTOS, so the finished tree gives text alone. Evaluation
 * passes one output string down the tree, and a node that cuts or changes text works on the tail
 * its inner node added. Nodes copy what they need of the fields, so the field list need not
 * outlive compile.
 */
#include "runtime/table/format/key_expr.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/base/number_format.h"
#include "runtime/base/text.h"

namespace vorn {

// ------------------------------------------------------------------ compiled nodes

struct KeyExpr::Node {
  explicit Node(size_t maxLength) : maxLength(maxLength) {}
  virtual ~Node() = default;
  // Adds this node's text at the end of `out` and must leave what is already there untouched: in a
  // Concat the left part is in `out` when the right part runs.
  virtual void append(const uint8_t* record, std::string& out) const = 0;
  // Upper bound on what append adds, fixed at compile time; the root's value becomes
  // KeyExpr::length().
  size_t maxLength;
};

namespace {

using Node = KeyExpr::Node;
using NodePtr = std::unique_ptr<const Node>;

// Where SUBSTR(c, start, count) takes its characters from a text of `length`.
struct Range {
  size_t pos;
  size_t count;
};

// Positions count from 1 and a negative start counts from the end: in a text of 10, start 3 with
// count 4 gives {2, 4}, and start -3 without a count gives {7, 3}. A start of 0 acts as 1, and one
// before the front stops at the front.
Range substrRange(size_t length, long start, std::optional<long> count) {
  long pos;
  if (start > 0)
    pos = start - 1;
  else if (start == 0)
    pos = 0;
  else
    pos = std::max(0L, static_cast<long>(length) + start);
  // Covers an empty text too, and keeps `rest` positive, as clamp needs an upper bound not below
  // its lower one.
  if (pos >= static_cast<long>(length)) return {length, 0};
  long rest = static_cast<long>(length) - pos;
  long n = count ? std::clamp(*count, 0L, rest) : rest;
  return {static_cast<size_t>(pos), static_cast<size_t>(n)};
}

struct FieldText final : Node {
  FieldText(uint32_t offset, uint32_t length) : Node(length), offset(offset) {}
  void append(const uint8_t* record, std::string& out) const override {
    out.append(reinterpret_cast<const char*>(record + offset), maxLength);
  }
  uint32_t offset;
};

struct Literal final : Node {
  explicit Literal(std::string text) : Node(text.size()), text(std::move(text)) {}
  void append(const uint8_t*, std::string& out) const override { out += text; }
  std::string text;
};

// STR() of a numeric field: without a width in the field's own width and decimals.
struct StrField final : Node {
  StrField(FieldDesc field, std::optional<int> width, int decimals)
      : Node(width ? static_cast<size_t>(*width) : field.length),
        field(std::move(field)), width(width), decimals(decimals) {}
  void append(const uint8_t* record, std::string& out) const override {
    Value v = decodeField(field, record);
    out += width ? STR(v.n(), *width, decimals) : STR(v);
  }
  FieldDesc field;
  std::optional<int> width;
  int decimals;
};

// The declared 8 characters are those of YYYYMMDD, a form in which byte order is date order.
struct DtosField final : Node {
  explicit DtosField(FieldDesc field) : Node(8), field(std::move(field)) {}
  void append(const uint8_t* record, std::string& out) const override {
    out += decodeField(field, record).d().dtos();
  }
  FieldDesc field;
};

// Changes the bytes from `from` on alone: in CODE + UPPER(NAME) the code stays as stored.
struct Upper final : Node {
  explicit Upper(NodePtr inner) : Node(inner->maxLength), inner(std::move(inner)) {}
  void append(const uint8_t* record, std::string& out) const override {
    size_t from = out.size();
    inner->append(record, out);
    for (size_t i = from; i < out.size(); ++i)
      out[i] = asciiUpper(out[i]);
  }
  NodePtr inner;
};

// The result varies in length from record to record, so maxLength is a bound here and not a width.
struct Trim final : Node {
  Trim(NodePtr inner, TrimEnd end) : Node(inner->maxLength), inner(std::move(inner)), end(end) {}
  void append(const uint8_t* record, std::string& out) const override {
    size_t from = out.size();
    inner->append(record, out);
    // `kept` is a view into `out`, so its place is worked out before `out` changes. With "AB"
    // already there and "  x " added, from is 2, start is 4 and one character is kept: resize(5)
    // cuts the tail, then erase(2, 2) leaves "ABx".
    const std::string_view kept = trimmed(std::string_view(out).substr(from), end);
    const size_t start = static_cast<size_t>(kept.data() - out.data());
    out.resize(start + kept.size());
    out.erase(from, start - from);
  }
  NodePtr inner;
  TrimEnd end;
};

// Also serves LEFT, as a SUBSTR from 1. The range is worked out from the longest inner text for
// maxLength, and again in append from the actual text, which a Trim inside can make shorter.
struct Substr final : Node {
  Substr(NodePtr inner, long start, std::optional<long> count)
      : Node(substrRange(inner->maxLength, start, count).count), inner(std::move(inner)), start(start),
        count(count) {}
  void append(const uint8_t* record, std::string& out) const override {
    size_t from = out.size();
    inner->append(record, out);
    // For "ABCDEF" with start 3 and count 2 the range is {2, 2}: the cut leaves "ABCD", the erase
    // "CD".
    Range r = substrRange(out.size() - from, start, count);
    out.resize(from + r.pos + r.count);
    out.erase(from, r.pos);
  }
  NodePtr inner;
  long start;
  std::optional<long> count;
};

// A count of 0 or less gives an empty text, and one above the length gives the whole text.
struct Right final : Node {
  Right(NodePtr inner, long count)
      : Node(std::min<size_t>(inner->maxLength, static_cast<size_t>(std::max(0L, count)))),
        inner(std::move(inner)), count(std::max(0L, count)) {}
  void append(const uint8_t* record, std::string& out) const override {
    size_t from = out.size();
    inner->append(record, out);
    size_t len = out.size() - from;
    if (len > static_cast<size_t>(count)) out.erase(from, len - count);
  }
  NodePtr inner;
  long count;
};

struct Concat final : Node {
  Concat(NodePtr a, NodePtr b) : Node(a->maxLength + b->maxLength), a(std::move(a)), b(std::move(b)) {}
  void append(const uint8_t* record, std::string& out) const override {
    a->append(record, out);
    b->append(record, out);
  }
  NodePtr a, b;
};

// ------------------------------------------------------------------ parser

enum class Tok { End, Ident, Number, String, LParen, RParen, Comma, Plus, Minus, Arrow };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier (upper case), number text, or string contents
};

// A parsed sub-expression: character (node), number (field or constant) or date (field).
struct Operand {
  // Tells which member below counts: a Number with `field` set is read per record, one without it
  // is the constant `number`.
  enum class Type { Character, Number, Date } type = Type::Character;
  NodePtr node;                     // Character
  std::optional<FieldDesc> field;   // Number or Date read from a field
  double number = 0;                // Number constant
};

// tok_ is the next token not yet consumed, and a parsing method leaves it at the first token after
// its own part. The text and the field list are referred to, not copied, so both must outlive the
// parser.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<FieldDesc>& fields, std::string_view alias)
      : text_(text), fields_(fields), alias_(asciiUpper(alias)) {
    advance();
  }

  // Refuses leftover tokens, and a bare number or date, which has no node: with a numeric field
  // QTY, STR(QTY) is a key and QTY alone is not.
  NodePtr parseAll() {
    Operand op = expression();
    if (tok_.kind != Tok::End) fail("unexpected \"" + rest() + "\"");
    if (op.type != Operand::Type::Character) fail("the key is not character");
    return std::move(op.node);
  }

  [[noreturn]] void fail(const std::string& why) const {
    throw RuntimeError(ErrorKind::BadKey, "key expression \"" + std::string(text_) + "\" not understood: " + why);
  }

 private:
  std::string rest() const { return std::string(text_.substr(tokStart_)); }

  // Reads the next token into tok_ and marks its start, from which rest() quotes. At the end of
  // the text tok_ is End, and stays so on further calls.
  void advance() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    tokStart_ = pos_;
    tok_ = Token{};
    if (pos_ >= text_.size()) return;
    char ch = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
      size_t b = pos_;
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      tok_ = {Tok::Ident, asciiUpper(text_.substr(b, pos_ - b))};
    } else if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
      // Accepts "5", "5." and ".5". A sign is a token of its own, applied by numberLiteral.
      size_t b = pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      }
      tok_ = {Tok::Number, std::string(text_.substr(b, pos_ - b))};
      if (tok_.text == ".") fail("unexpected \".\"");
    } else if (ch == '"' || ch == '\'') {
      size_t end = text_.find(ch, pos_ + 1);
      if (end == std::string_view::npos) fail("unterminated text");
      tok_ = {Tok::String, std::string(text_.substr(pos_ + 1, end - pos_ - 1))};
      pos_ = end + 1;
    } else if (ch == '-' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
      // Tested before the single characters below, or "->" would be read as a minus and then fail
      // at ">".
      tok_.kind = Tok::Arrow;
      pos_ += 2;
    } else {
      ++pos_;
      switch (ch) {
        case '(': tok_.kind = Tok::LParen; break;
        case ')': tok_.kind = Tok::RParen; break;
        case ',': tok_.kind = Tok::Comma; break;
        case '+': tok_.kind = Tok::Plus; break;
        case '-': tok_.kind = Tok::Minus; break;
        default: fail(std::string("unexpected \"") + ch + "\"");
      }
    }
  }

  void expect(Tok kind, const char* what) {
    if (tok_.kind != kind) fail(std::string("expected ") + what + (tok_.kind == Tok::End ? " at the end" : " before \"" + rest() + "\""));
    advance();
  }

  // Types are checked just when a "+" is met, so a lone number or date passes through for STR() or
  // DTOS() to take.
  Operand expression() {
    Operand left = term();
    while (tok_.kind == Tok::Plus) {
      advance();
      Operand right = term();
      if (left.type != Operand::Type::Character || right.type != Operand::Type::Character)
        fail("\"+\" joins only character values");
      left.node = std::make_unique<Concat>(std::move(left.node), std::move(right.node));
    }
    if (tok_.kind == Tok::Minus) fail("\"-\" is not supported here");
    return left;
  }

  Operand term() {
    switch (tok_.kind) {
      case Tok::LParen: {
        advance();
        Operand inner = expression();
        expect(Tok::RParen, "\")\"");
        return inner;
      }
      case Tok::String: {
        Operand op;
        op.node = std::make_unique<Literal>(tok_.text);
        advance();
        return op;
      }
      case Tok::Number:
      case Tok::Minus: {
        Operand op;
        op.type = Operand::Type::Number;
        op.number = numberLiteral();
        return op;
      }
      case Tok::Ident: {
        // Copied because advance() replaces tok_. What follows decides the meaning: "(" makes the
        // name a function, "->" an alias, anything else a field, so a field named LEFT can still
        // be used.
        std::string name = tok_.text;
        advance();
        if (tok_.kind == Tok::LParen) {
          advance();
          Operand result = call(name);
          expect(Tok::RParen, "\")\"");
          return result;
        }
        if (tok_.kind == Tok::Arrow) {
          if (name != alias_ && name != "FIELD" && name != "_FIELD") fail("alias " + name + " is not this table's");
          advance();
          if (tok_.kind != Tok::Ident) fail("expected a field name after \"->\"");
          name = tok_.text;
          advance();
        }
        return field(name);
      }
      default:
        fail(tok_.kind == Tok::End ? "unexpected end" : "unexpected \"" + rest() + "\"");
    }
  }

  double numberLiteral() {
    bool negative = false;
    if (tok_.kind == Tok::Minus) {
      negative = true;
      advance();
    }
    if (tok_.kind != Tok::Number) fail("expected a number");
    double v = 0;
    auto r = std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), v);
    if (r.ec != std::errc()) fail("bad number " + tok_.text);
    advance();
    return negative ? -v : v;
  }

  // A whole-number literal argument (widths, positions, counts).
  long integerArgument(const char* function) {
    double v = numberLiteral();
    // Tested before the cast, so the value fits a long and, for STR, an int. 2.0 is accepted, 2.5
    // is not.
    if (v != std::floor(v) || std::fabs(v) > 65535) fail(std::string("bad number argument of ") + function);
    return static_cast<long>(v);
  }

  // A C field becomes a node at once. N and D fields are copied into the operand, to wait for the
  // function that turns them into text.
  Operand field(const std::string& name) {
    int i = findField(fields_, name);
    if (i < 0) fail("no field " + name + " in the table");
    const FieldDesc& f = fields_[static_cast<size_t>(i)];
    Operand op;
    switch (f.type) {
      case 'C':
        op.node = std::make_unique<FieldText>(f.offset, f.length);
        return op;
      case 'N':
        op.type = Operand::Type::Number;
        op.field = f;
        return op;
      case 'D':
        op.type = Operand::Type::Date;
        op.field = f;
        return op;
      default:
        fail("field " + name + " of type " + std::string(1, f.type) + " cannot be part of a key");
    }
  }

  NodePtr characterArgument(const std::string& function) {
    Operand op = expression();
    if (op.type != Operand::Type::Character) fail(function + "() needs a character value");
    return std::move(op.node);
  }

  // Entered with "(" consumed; leaves ")" to term(). The branches that return set a node, which
  // fits the default type Character of `result`.
  Operand call(const std::string& name) {
    Operand result;
    if (name == "STR") {
      Operand n = expression();
      if (n.type != Operand::Type::Number) fail("STR() needs a number");
      std::optional<int> width;
      int decimals = 0;
      if (tok_.kind == Tok::Comma) {
        advance();
        long w = integerArgument("STR");
        // Checked before the decimals, which must be less than the width: STR(QTY, 8, 2) passes,
        // STR(QTY, 2, 2) does not.
        if (w < 1 || w > 255) fail("STR() width out of range");
        width = static_cast<int>(w);
        if (tok_.kind == Tok::Comma) {
          advance();
          long d = integerArgument("STR");
          if (d < 0 || d >= w) fail("STR() decimals out of range");
          decimals = static_cast<int>(d);
        }
      }
      if (n.field)
        result.node = std::make_unique<StrField>(*n.field, width, decimals);
      else
        result.node = std::make_unique<Literal>(width ? STR(n.number, *width, decimals) : STR(Value(n.number)));
    } else if (name == "DTOS") {
      Operand d = expression();
      if (d.type != Operand::Type::Date) fail("DTOS() needs a date field");
      result.node = std::make_unique<DtosField>(*d.field);
    } else if (name == "UPPER") {
      result.node = std::make_unique<Upper>(characterArgument(name));
    } else if (name == "TRIM" || name == "RTRIM") {
      result.node = std::make_unique<Trim>(characterArgument(name), TrimEnd::Right);
    } else if (name == "LTRIM") {
      result.node = std::make_unique<Trim>(characterArgument(name), TrimEnd::Left);
    } else if (name == "ALLTRIM") {
      result.node = std::make_unique<Trim>(characterArgument(name), TrimEnd::Both);
    } else if (name == "SUBSTR") {
      NodePtr inner = characterArgument(name);
      expect(Tok::Comma, "\",\"");
      long start = integerArgument("SUBSTR");
      std::optional<long> count;
      if (tok_.kind == Tok::Comma) {
        advance();
        count = integerArgument("SUBSTR");
      }
      result.node = std::make_unique<Substr>(std::move(inner), start, count);
    } else if (name == "LEFT") {
      NodePtr inner = characterArgument(name);
      expect(Tok::Comma, "\",\"");
      result.node = std::make_unique<Substr>(std::move(inner), 1, integerArgument("LEFT"));
    } else if (name == "RIGHT") {
      NodePtr inner = characterArgument(name);
      expect(Tok::Comma, "\",\"");
      result.node = std::make_unique<Right>(std::move(inner), integerArgument("RIGHT"));
    } else {
      fail("function " + name + "() is not supported in a key");
    }
    return result;
  }

  std::string_view text_;
  const std::vector<FieldDesc>& fields_;
  std::string alias_;
  size_t pos_ = 0;
  size_t tokStart_ = 0;
  Token tok_;
};

}  // namespace

KeyExpr KeyExpr::compile(std::string_view text, const std::vector<FieldDesc>& fields, std::string_view alias) {
  // Built before the length check because fail() belongs to it; the constructor reads one token
  // and does not recurse, so the depth is still bounded in time.
  Parser parser(text, fields, alias);
  // An index header holds at most this much; longer texts (a deep nesting of
  // parentheses or a long chain of "+") would only exhaust the parser's stack.
  if (text.size() > kMaxTextLength) {
    parser.fail("longer than the " + std::to_string(kMaxTextLength) + " characters an index header holds");
  }
  KeyExpr expr;
  expr.text_ = std::string(text);
  expr.root_ = parser.parseAll();
  expr.length_ = expr.root_->maxLength;

  // The key a record of blanks gives: some writers size their keys by it.
  uint32_t recordLength = 1;
  // Starts at 1 for the deletion flag. Fields of 10 bytes at offset 1 and 5 bytes at offset 11
  // make 16, enough for the fields the nodes read.
  for (const FieldDesc& f : fields) recordLength = std::max(recordLength, f.offset + f.length);
  std::vector<uint8_t> blank(recordLength, ' ');
  std::string out;
  try {
    // TRIM(NAME) on a 10-byte field gives a blankLength_ of 0 against a length_ of 10. An error
    // from decoding becomes a BadKey that names the expression.
    expr.root_->append(blank.data(), out);
  } catch (const RuntimeError&) {
    parser.fail("cannot be evaluated on an empty record");
  }
  expr.blankLength_ = out.size();
  return expr;
}

// Defaulted here and not in the header, where Node is incomplete and the unique_ptr could not
// delete it.
KeyExpr::KeyExpr(KeyExpr&&) noexcept = default;
KeyExpr& KeyExpr::operator=(KeyExpr&&) noexcept = default;
KeyExpr::~KeyExpr() = default;

void KeyExpr::append(const uint8_t* record, std::string& out) const { root_->append(record, out); }

// With size 5, "ABC" gains two blanks and "ABCDEFG" becomes "ABCDE". The text may be longer than
// the key before the cut, hence the larger of the two in reserve.
std::string KeyExpr::key(const uint8_t* record, size_t size) const {
  std::string out;
  out.reserve(std::max(size, length_));
  root_->append(record, out);
  out.resize(size, ' ');
  return out;
}

}  // namespace vorn
