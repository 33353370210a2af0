/*
 * Compares, classifies and prints Values by the rules of Go's fmt. FormatValue, Sprint, Sprintln
 * and Sprintf each use one Printer, whose buf collects the output and whose f holds the flags of
 * the verb in hand. Sprintf reads the format, fills f and passes an argument to printValue, which
 * chooses a method by the Value's kind; most of these build a text and finish in pad. Nested
 * elements share f, so a width applies to each element of a list, and a method that changes f.zero
 * for its own use has to restore it.
 */
#include "internal/platform/template/value.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "internal/platform/text/quote.h"
#include "internal/platform/text/text.h"

namespace vn::platform::tmpl {

// Null means that this is no object or that the key is absent; a key that stores null gives a
// pointer to a Null value, so callers can tell the two apart. The pointer leads into the object
// itself and ends with it.
const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  const auto& o = AsObject();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

// Kinds must match first, so Int 1 and Double 1.0 are unequal. Lists and objects compare element
// by element through this same operator, and a NaN anywhere inside makes them unequal, even to
// themselves.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.AsBool() == b.AsBool();
    case Value::Kind::Int: return a.AsInt() == b.AsInt();
    case Value::Kind::Double: return a.AsDouble() == b.AsDouble();
    case Value::Kind::String: return a.AsString() == b.AsString();
    case Value::Kind::Array: return a.AsArray() == b.AsArray();
    case Value::Kind::Object: return a.AsObject() == b.AsObject();
  }
  return false;
}

std::string TypeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "<nil>";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Int: return "int64";
    case Value::Kind::Double: return "float64";
    case Value::Kind::String: return "string";
    case Value::Kind::Array: return "[]interface {}";
    case Value::Kind::Object: return "map[string]interface {}";
  }
  return "<nil>";
}

// Containers and texts are judged by size alone, so [0] is true. NaN is true as well, since it
// differs from 0.
bool IsTrue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return false;
    case Value::Kind::Bool: return v.AsBool();
    case Value::Kind::Int: return v.AsInt() != 0;
    case Value::Kind::Double: return v.AsDouble() != 0;
    case Value::Kind::String: return !v.AsString().empty();
    case Value::Kind::Array: return !v.AsArray().empty();
    case Value::Kind::Object: return !v.AsObject().empty();
  }
  return false;
}

namespace {

// One verb's flags, as Go's fmt keeps them.
struct Flags {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  // Replaces sharp for %#v. Keeping it apart stops the number methods from reading the # as a
  // request for prefixes or trailing zeros.
  bool sharpV = false;
  bool widPresent = false, precPresent = false;
  // Both stay 0 unless given. A precision of 0 is a real request, so precPresent has to be asked
  // and not prec itself.
  int wid = 0, prec = 0;
};

class Printer {
 public:
  std::string buf;
  Flags f;

  // Accepts zero and negative counts as nothing to do, so callers can pass width minus length
  // without checking it.
  void writePadding(int n) {
    if (n <= 0) return;
    buf.append(static_cast<std::size_t>(n), f.zero ? '0' : ' ');
  }

  void pad(std::string_view s) {
    if (!f.widPresent || f.wid == 0) {
      buf += s;
      return;
    }
    // Width counts runes and not bytes, so a text with é lines up with a plain one.
    int width = f.wid - static_cast<int>(text::RuneCount(s));
    if (!f.minus) {
      writePadding(width);
      buf += s;
    } else {
      buf += s;
      // Padding on the right is always spaces; zeros there would change the number, turning 7 at
      // width 4 into 7000.
      bool z = f.zero;
      f.zero = false;
      writePadding(width);
      f.zero = z;
    }
  }

  void fmtBool(bool b) { pad(b ? "true" : "false"); }

  // Builds the number backwards, digits first, then prefix and sign, and reverses it at the end.
  // For -7 under %04d the width 4 becomes a precision of 3 to leave room for the sign: "700" plus
  // "-" reversed is "-007".
  void fmtInteger(std::uint64_t u, int base, bool isSigned, char32_t verb, bool upper) {
    bool negative = isSigned && static_cast<std::int64_t>(u) < 0;
    // Negates in unsigned arithmetic, where the smallest int64 also has a magnitude: it becomes
    // 2^63, which a signed negation could not represent.
    if (negative) u = ~u + 1;
    int prec = 0;
    if (f.precPresent) {
      prec = f.prec;
      // An explicit precision of 0 prints the value 0 as no digits at all, leaving just the width
      // in spaces.
      if (prec == 0 && u == 0) {
        bool z = f.zero;
        f.zero = false;
        writePadding(f.wid);
        f.zero = z;
        return;
      }
    } else if (f.zero && !f.minus && f.widPresent) {
      prec = f.wid;
      if (negative || f.plus || f.space) prec--;
    }
    const char* digits = upper ? "0123456789ABCDEFX" : "0123456789abcdefx";
    std::string out;
    do {
      out += digits[u % static_cast<unsigned>(base)];
      u /= static_cast<unsigned>(base);
    } while (u != 0);
    while (static_cast<int>(out.size()) < prec) out += '0';
    if (f.sharp) {
      switch (base) {
        case 2: out += "b0"; break;
        case 8:
          // Octal gets its leading 0 only if the precision has not already put one there; out is
          // still reversed, so back() is the front digit.
          if (out.back() != '0') out += '0';
          break;
        case 16:
          out += digits[16];
          out += '0';
          break;
      }
    }
    if (verb == 'O') out += "o0";
    if (negative) out += '-';
    else if (f.plus) out += '+';
    else if (f.space) out += ' ';
    std::string s(out.rbegin(), out.rend());
    // Wanted zeros are already among the digits. Were the flag still on, pad would put zeros in
    // front of the sign, and a width beside an explicit precision would be filled with zeros and
    // not spaces.
    bool z = f.zero;
    f.zero = false;
    pad(s);
    f.zero = z;
  }

  void fmtC(std::uint64_t u) {
    // A negative integer arrives here as a huge unsigned one, so this single test replaces both
    // negative and too large codes.
    char32_t r = u > 0x10FFFF ? text::RuneError : static_cast<char32_t>(u);
    std::string s;
    text::AppendRune(s, r);
    pad(s);
  }

  void fmtUnicode(std::uint64_t u) {
    std::string s = fmt4Hex(u);
    if (f.sharp && u <= 0x10FFFF && text::IsPrint(static_cast<char32_t>(u))) {
      s += " '";
      text::AppendRune(s, static_cast<char32_t>(u));
      s += "'";
    }
    bool z = f.zero;
    f.zero = false;
    pad(s);
    f.zero = z;
  }

  static std::string fmt4Hex(std::uint64_t u) {
    char b[32];
    std::snprintf(b, sizeof b, "U+%04llX", static_cast<unsigned long long>(u));
    return b;
  }

  void fmtInt(std::int64_t v, char32_t verb) {
    auto u = static_cast<std::uint64_t>(v);
    switch (verb) {
      case 'v':
      case 'd': fmtInteger(u, 10, true, verb, false); return;
      case 'b': fmtInteger(u, 2, true, verb, false); return;
      case 'o':
      case 'O': fmtInteger(u, 8, true, verb, false); return;
      case 'x': fmtInteger(u, 16, true, verb, false); return;
      case 'X': fmtInteger(u, 16, true, verb, true); return;
      case 'c': fmtC(u); return;
      case 'q': {
        // Capped one past the last code point before narrowing to 32 bits; otherwise 2^32+65 would
        // lose its upper bits and be quoted as 'A'.
        char32_t r = v < 0 ? text::RuneError : static_cast<char32_t>(std::min<std::uint64_t>(u, 0x110000));
        pad(f.plus ? text::QuoteRuneToASCII(r) : text::QuoteRune(r));
        return;
      }
      case 'U': fmtUnicode(u); return;
      default: badVerb(verb, Value(v)); return;
    }
  }

  // A hexadecimal mantissa whose leading digit is 1 (0 only for zero), even
  // when rounding to `prec` digits carries into it, and a binary exponent
  // of at least two digits. Ties round to even.
  static std::string hexFloat(double v, char verb, int prec) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool neg = bits >> 63;
    int exp = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
    // An exponent field of 0 marks a subnormal: it has the scale of field 1 but no implied leading
    // bit.
    if (exp == 0) ++exp;
    else mant |= std::uint64_t{1} << 52;
    exp -= 1023;
    if (mant == 0) exp = 0;
    // The leading 1 at bit 60, four bits to a digit after it.
    constexpr std::uint64_t lead = std::uint64_t{1} << 60;
    mant <<= 60 - 52;
    // Shifts a subnormal up until its first set bit is the leading digit. For 5e-324 the single
    // bit moves from 8 to 60, 52 steps, and the exponent falls from -1022 to -1074, printed as
    // 0x1p-1074.
    while (mant != 0 && (mant & lead) == 0) {
      mant <<= 1;
      --exp;
    }
    if (prec >= 0 && prec < 15) {
      const int shift = prec * 4;
      const std::uint64_t extra = (mant << shift) & (lead - 1);
      mant >>= 60 - shift;
      // extra holds the bits being dropped, with lead / 2 as the exact half. Or-ing in the lowest
      // kept bit pushes a tie over the half only when that digit is odd, which rounds to even. For
      // 1.5 with no digits, extra equals the half and mant is 1, so mant becomes 2.
      if ((extra | (mant & 1)) > lead / 2) ++mant;
      mant <<= 60 - shift;
      // Rounding carried into a second bit above the point. Halving the mantissa and raising the
      // exponent keeps the value, so 1.5 at precision 0 ends as 0x1p+01 and not 0x2p+00.
      if (mant & (lead << 1)) {
        mant >>= 1;
        ++exp;
      }
    }
    const char* digits = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out = neg ? "-0" : "0";
    out += verb;
    out += static_cast<char>('0' + ((mant >> 60) & 1));
    mant <<= 4;
    if ((prec < 0 && mant != 0) || prec > 0) out += '.';
    for (int i = 0; prec < 0 ? mant != 0 : i < prec; ++i) {
      out += digits[(mant >> 60) & 15];
      mant <<= 4;
    }
    out += verb == 'X' ? 'P' : 'p';
    out += exp < 0 ? '-' : '+';
    if (exp < 0) exp = -exp;
    if (exp < 10) out += '0';
    out += std::to_string(exp);
    return out;
  }

  // strconv.AppendFloat for the verbs fmt passes on.
  static std::string formatFloat(double v, char verb, int prec) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    if (verb == 'b') {
      // Binary exponent form: decimal mantissa, "p", power of two.
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      bool neg = bits >> 63;
      int exp = static_cast<int>((bits >> 52) & 0x7FF);
      std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
      if (exp == 0) ++exp;
      else mant |= std::uint64_t{1} << 52;
      // The extra 52 is there because the mantissa is printed as a whole number and not as a
      // fraction: 1.0 has mantissa 2^52 and comes out as 4503599627370496p-52.
      exp -= 1023 + 52;
      return fmt::format("{}{}p{}{}", neg ? "-" : "", mant, exp >= 0 ? "+" : "", exp);
    }
    if (verb == 'x' || verb == 'X') return hexFloat(v, verb, prec);
    bool upper = verb == 'E' || verb == 'G';
    char lower = verb == 'E' ? 'e' : verb == 'G' ? 'g' : verb == 'F' ? 'f' : verb;
    std::string s;
    if (prec < 0) {
      std::string g = text::FormatFloat(v);  // shortest, %g layout
      if (lower == 'g') {
        s = g;
      } else {
        // Shortest digits laid out as %e or %f.
        char b[64];
        // Find the fewest digits that read back.
        for (int p = 1; p <= 17; ++p) {
          std::snprintf(b, sizeof b, "%.*e", p - 1, v);
          if (std::strtod(b, nullptr) == v) break;
        }
        std::string e = b;
        if (lower == 'e') {
          s = e;
        } else {
          auto epos = e.find('e');
          int exp = std::atoi(e.c_str() + epos + 1);
          int digitsAfter = static_cast<int>(epos) - (e[0] == '-' ? 3 : 2);
          if (digitsAfter < 0) digitsAfter = 0;
          int fprec = std::max(0, digitsAfter - exp);
          std::snprintf(b, sizeof b, "%.*f", fprec, v);
          s = b;
        }
      }
    } else {
      // The first snprintf only measures, since a large value under %f can run to hundreds of
      // characters. The buffer gets one byte more for the terminator, which the last resize cuts
      // off again.
      char fmtText[8] = {'%', '.', '*', lower, 0};
      int n = std::snprintf(nullptr, 0, fmtText, prec, v);
      s.resize(static_cast<std::size_t>(n) + 1);
      std::snprintf(s.data(), s.size(), fmtText, prec, v);
      s.resize(static_cast<std::size_t>(n));
    }
    if (upper)
      for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }

  // The # flag: a decimal point always, and for %g and %x the trailing
  // zeros up to the precision (6 when none is given) that the shortest
  // form drops. `num` starts with its sign.
  static void sharpFloat(std::string& num, char verb, int prec) {
    int digits = 0;
    // Counts how many digits are still owed. For %#g of 1.5 it starts at 6, the two digits bring
    // it to 4, and "+1.5" grows to "+1.50000". With %#x the letter x also uses up one, so 1.0 ends
    // with four zeros after the point.
    if (verb == 'g' || verb == 'G' || verb == 'x') digits = prec == -1 ? 6 : prec;
    std::string tail;
    bool point = false, nonzero = false;
    for (std::size_t i = 1; i < num.size(); ++i) {
      const char c = num[i];
      // In a hexadecimal float e and E are digits.
      const bool exponent = c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X');
      if (c == '.') {
        point = true;
      } else if (exponent) {
        // The exponent is set aside so that the point and the zeros go before it: 1e+06 becomes
        // 1.00000e+06.
        tail = num.substr(i);
        num.resize(i);
      } else {
        if (c != '0') nonzero = true;
        // Significant digits count from the first one that is not zero.
        if (nonzero) --digits;
      }
    }
    if (!point) {
      // A lone 0 counts once.
      if (num.size() == 2 && num[1] == '0') --digits;
      num += '.';
    }
    if (digits > 0) num.append(static_cast<std::size_t>(digits), '0');
    num += tail;
  }

  void fmtFloat(double v, char verb, int prec) {
    if (f.precPresent) prec = f.prec;
    std::string num = formatFloat(v, verb, prec);
    // From here on index 0 is a sign and index 1 the first character of the number. The tests
    // below and sharpFloat depend on that; a plus nobody asked for is dropped at the end.
    if (num[0] != '-' && num[0] != '+') num.insert(num.begin(), '+');
    if (f.space && num[0] == '+' && !f.plus) num[0] = ' ';
    // Infinity and NaN are padded with spaces even under the 0 flag, because zeros in front of a
    // word would make no number. NaN loses the plus added above unless a sign was requested, while
    // infinity keeps its own.
    if (num[1] == 'I' || num[1] == 'N') {
      bool z = f.zero;
      f.zero = false;
      if (num[1] == 'N' && !f.space && !f.plus) num.erase(0, 1);
      pad(num);
      f.zero = z;
      return;
    }
    if (f.sharp && verb != 'b') sharpFloat(num, verb, prec);
    if (f.plus || num[0] != '+') {
      // The sign goes out before the zeros: -3.14159 under %08.3f is "-3.142", six characters, so
      // two zeros follow the minus and give "-003.142".
      if (f.zero && !f.minus && f.widPresent && f.wid > static_cast<int>(num.size())) {
        buf += num[0];
        writePadding(f.wid - static_cast<int>(num.size()));
        buf.append(num, 1);
        return;
      }
      pad(num);
      return;
    }
    pad(std::string_view(num).substr(1));
  }

  // A precision of -1 asks for the shortest digits that read back as the same double; %e and %f
  // default to six decimals. A precision in the format overrides either one in fmtFloat.
  void fmtDouble(double v, char32_t verb) {
    switch (verb) {
      case 'v': fmtFloat(v, 'g', -1); return;
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X': fmtFloat(v, static_cast<char>(verb), -1); return;
      case 'f':
      case 'e':
      case 'E':
      case 'F': fmtFloat(v, static_cast<char>(verb), 6); return;
      default: badVerb(verb, Value(v)); return;
    }
  }

  void fmtS(std::string_view s) {
    if (f.precPresent) {
      // Precision counts runes.
      std::size_t i = 0;
      for (int n = 0; n < f.prec && i < s.size(); ++n)
        i += static_cast<std::size_t>(text::DecodeRune(s.substr(i)).size);
      s = s.substr(0, i);
    }
    pad(s);
  }

  // Precision counts source bytes here, unlike fmtS, where it counts runes. With the space flag
  // the bytes are set apart and # prefixes each of them: "hi" gives "0x68 0x69", against "0x6869"
  // without the space.
  void fmtSx(std::string_view s, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::size_t length = s.size();
    if (f.precPresent && static_cast<std::size_t>(f.prec) < length) length = static_cast<std::size_t>(f.prec);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
      if (f.space && i > 0) out += ' ';
      if (f.sharp && (f.space || i == 0)) out += upper ? "0X" : "0x";
      auto b = static_cast<unsigned char>(s[i]);
      out += digits[b >> 4];
      out += digits[b & 15];
    }
    pad(out);
  }

  static bool canBackquote(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      auto [r, size] = text::DecodeRune(s.substr(i));
      i += static_cast<std::size_t>(size);
      // A size of 1 tells a broken byte from a properly encoded U+FFFD, which takes three bytes
      // and may stand in a raw string.
      if (size == 1 && r == text::RuneError) return false;
      if (r == '`' || r == 0xFEFF) return false;
      if ((r < ' ' && r != '\t') || r == 0x7F) return false;
    }
    return true;
  }

  void fmtQ(std::string_view s) {
    // Cuts the text before quoting it, so that the quotes and escapes do not count towards the
    // precision: %.2q of "abc" is "ab" in quotes.
    if (f.precPresent) {
      std::size_t i = 0;
      for (int n = 0; n < f.prec && i < s.size(); ++n)
        i += static_cast<std::size_t>(text::DecodeRune(s.substr(i)).size);
      s = s.substr(0, i);
    }
    if (f.sharp && canBackquote(s)) {
      pad("`" + std::string(s) + "`");
      return;
    }
    pad(f.plus ? text::QuoteToASCII(s) : text::Quote(s));
  }

  void fmtString(const std::string& s, char32_t verb) {
    // Zero padding does not apply to texts.
    bool z = f.zero;
    // Restored afterwards because the next element of a list uses the same flags: ["a",1] under
    // %05v prints as "[    a 00001]".
    f.zero = false;
    fmtStringVerb(s, verb);
    f.zero = z;
  }

  void fmtStringVerb(const std::string& s, char32_t verb) {
    switch (verb) {
      case 'v':
        // Go syntax is the quoted text, cut to the precision first.
        if (f.sharpV) {
          fmtQ(s);
          return;
        }
        fmtS(s);
        return;
      case 's': fmtS(s); return;
      case 'x': fmtSx(s, false); return;
      case 'X': fmtSx(s, true); return;
      case 'q': fmtQ(s); return;
      default: badVerb(verb, Value(s)); return;
    }
  }

  void badVerb(char32_t verb, const Value& v) {
    buf += "%!";
    text::AppendRune(buf, verb);
    buf += '(';
    if (v.IsNull()) {
      buf += "<nil>";
    } else {
      buf += TypeName(v);
      buf += '=';
      // This can't loop back into badVerb, because every kind accepts 'v'. The flags are left as
      // they are, so a width in the format also applies to the value shown inside the parentheses.
      printValue(v, 'v', 0);
    }
    buf += ')';
  }

  void printValue(const Value& v, char32_t verb, int depth) {
    if (verb == 'T') {
      fmtS(TypeName(v));
      return;
    }
    switch (v.kind()) {
      case Value::Kind::Null:
        // Depth matters only for null. Inside a list or map it prints as <nil> whatever the verb,
        // while at the top a verb such as %d reports it as "%!d(<nil>)".
        if (depth > 0) {
          if (f.sharpV) buf += "interface {}(nil)";
          else pad("<nil>");
          return;
        }
        if (verb == 'v') pad("<nil>");
        else badVerb(verb, v);
        return;
      case Value::Kind::Bool:
        if (verb == 'v' || verb == 't') fmtBool(v.AsBool());
        else badVerb(verb, v);
        return;
      case Value::Kind::Int: fmtInt(v.AsInt(), verb); return;
      case Value::Kind::Double: fmtDouble(v.AsDouble(), verb); return;
      case Value::Kind::String: fmtString(v.AsString(), verb); return;
      case Value::Kind::Array: {
        const auto& a = v.AsArray();
        if (f.sharpV) {
          buf += "[]interface {}{";
          for (std::size_t i = 0; i < a.size(); ++i) {
            if (i > 0) buf += ", ";
            printValue(a[i], verb, depth + 1);
          }
          buf += '}';
          return;
        }
        // The brackets are written directly and the elements go through their own padding, so
        // [1,2] under %03d is "[001 002]"; the list as a whole is not padded.
        buf += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
          if (i > 0) buf += ' ';
          printValue(a[i], verb, depth + 1);
        }
        buf += ']';
        return;
      }
      case Value::Kind::Object: {
        const auto& o = v.AsObject();
        buf += f.sharpV ? "map[string]interface {}{" : "map[";
        bool first = true;
        for (const auto& [k, item] : o) {
          if (!first) buf += f.sharpV ? ", " : " ";
          first = false;
          fmtString(k, verb == 'v' ? 'v' : verb);
          buf += ':';
          printValue(item, verb, depth + 1);
        }
        buf += f.sharpV ? '}' : ']';
        return;
      }
    }
  }
};

bool parsenum(std::string_view s, std::size_t& i, int& num) {
  bool isnum = false;
  num = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Tested before the multiplication, so num can reach at most 10000009 and stays within int. On
    // this return i stands in the middle of the digits, whereas without a leading digit it has not
    // moved.
    if (num > 1000000) return false;  // overflow guard, as fmt has
    num = num * 10 + (s[i] - '0');
    isnum = true;
    ++i;
  }
  return isnum;
}

}  // namespace

std::string FormatValue(const Value& v) {
  Printer p;
  p.printValue(v, 'v', 0);
  return std::move(p.buf);
}

std::string Sprint(std::span<const Value> args) {
  Printer p;
  bool prevString = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool isString = args[i].IsString();
    // The space depends on both neighbours, which is why the kind of the previous argument is
    // remembered.
    if (i > 0 && !isString && !prevString) p.buf += ' ';
    p.f = Flags{};
    p.printValue(args[i], 'v', 0);
    prevString = isString;
  }
  return std::move(p.buf);
}

std::string Sprintln(std::span<const Value> args) {
  Printer p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) p.buf += ' ';
    p.f = Flags{};
    p.printValue(args[i], 'v', 0);
  }
  p.buf += '\n';
  return std::move(p.buf);
}

// Each round copies plain text up to a %, then reads flags, width, precision and verb, with an
// optional [n] before a * or the verb. argNum is the next argument to use; a * takes one just as a
// verb does. Mistakes are written into the output as %!… notes and nothing is returned as an
// error.
std::string Sprintf(std::string_view format, std::span<const Value> a) {
  Printer p;
  std::size_t end = format.size();
  std::size_t argNum = 0;
  // Once a bracket has been met this stays set for the rest of the format, because the position of
  // argNum then no longer tells which arguments went unused.
  bool reordered = false;

  // Reads "[n]" at i, points argNum at argument n-1 and returns the index after the bracket;
  // without a bracket it returns i unchanged. For "[2]s" it sets argNum to 1. A malformed index
  // clears goodArgNum, which makes the verb print BADINDEX, and argNum keeps its old value.
  auto argNumber = [&](std::size_t i, bool& found, bool& goodArgNum) -> std::size_t {
    found = false;
    if (i >= end || format[i] != '[') return i;
    reordered = true;
    // [n]: one-based argument index.
    std::string_view rest = format.substr(i);
    if (rest.size() < 3) {
      goodArgNum = false;
      return i + 1;
    }
    for (std::size_t j = 1; j < rest.size(); ++j) {
      if (rest[j] == ']') {
        std::size_t k = 1;
        int n = 0;
        bool ok = parsenum(rest.substr(0, j), k, n);
        // The digits must reach right up to the bracket, which rejects forms such as [] and [2x].
        if (!ok || k != j) {
          goodArgNum = false;
          return i + j + 1;
        }
        if (n - 1 >= 0 && static_cast<std::size_t>(n - 1) < a.size()) {
          argNum = static_cast<std::size_t>(n - 1);
          found = true;
        } else {
          goodArgNum = false;
          found = true;
        }
        return i + j + 1;
      }
    }
    goodArgNum = false;
    return i + 1;
  };

  auto intFromArg = [&](int& num) -> bool {
    bool ok = false;
    if (argNum < a.size()) {
      const Value& v = a[argNum];
      if (v.IsInt() && v.AsInt() >= -1000000 && v.AsInt() <= 1000000) {
        num = static_cast<int>(v.AsInt());
        ok = true;
      }
      // Moves on even when the argument is no usable integer, so the verb takes the one after it
      // and not the bad width itself.
      ++argNum;
    }
    if (!ok) num = 0;
    return ok;
  };

  std::size_t i = 0;
  while (i < end) {
    bool goodArgNum = true;
    std::size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    p.buf.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // skip %
    p.f = Flags{};
    for (; i < end; ++i) {
      char c = format[i];
      // A minus wins over 0 in either order: it clears a zero flag already set and keeps a later
      // one from being set.
      if (c == '#') p.f.sharp = true;
      else if (c == '0') p.f.zero = !p.f.minus;
      else if (c == '+') p.f.plus = true;
      else if (c == '-') {
        p.f.minus = true;
        p.f.zero = false;
      } else if (c == ' ') p.f.space = true;
      else break;
    }
    bool afterIndex = false;
    i = argNumber(i, afterIndex, goodArgNum);
    if (i < end && format[i] == '*') {
      ++i;
      p.f.widPresent = intFromArg(p.f.wid);
      if (!p.f.widPresent) p.buf += "%!(BADWIDTH)";
      // A negative width from an argument means left alignment: -4 is used as width 4 with the
      // minus flag.
      if (p.f.wid < 0) {
        p.f.wid = -p.f.wid;
        p.f.minus = true;
        p.f.zero = false;
      }
      afterIndex = false;
    } else {
      p.f.widPresent = parsenum(format, i, p.f.wid);
      // An index has to stand directly before a * or the verb, so one followed by a literal width,
      // as in %[1]5d, counts as bad.
      if (afterIndex && p.f.widPresent) goodArgNum = false;
    }
    if (i + 1 <= end && i < end && format[i] == '.') {
      ++i;
      if (afterIndex) goodArgNum = false;
      i = argNumber(i, afterIndex, goodArgNum);
      if (i < end && format[i] == '*') {
        ++i;
        p.f.precPresent = intFromArg(p.f.prec);
        if (p.f.prec < 0) {
          p.f.prec = 0;
          p.f.precPresent = false;
        }
        if (!p.f.precPresent) p.buf += "%!(BADPREC)";
        afterIndex = false;
      } else {
        p.f.precPresent = parsenum(format, i, p.f.prec);
        // A point without digits means precision 0, so "%.f" prints no decimals.
        if (!p.f.precPresent) {
          p.f.prec = 0;
          p.f.precPresent = true;
        }
      }
    }
    if (!afterIndex) i = argNumber(i, afterIndex, goodArgNum);
    if (i >= end) {
      p.buf += "%!(NOVERB)";
      break;
    }
    auto [verb, size] = text::DecodeRune(format.substr(i));
    i += static_cast<std::size_t>(size);
    // Tested before the argument checks, so %% uses up no argument and also works when none are
    // left.
    if (verb == '%') {
      p.buf += '%';
    } else if (!goodArgNum) {
      p.buf += "%!";
      text::AppendRune(p.buf, verb);
      p.buf += "(BADINDEX)";
    } else if (argNum >= a.size()) {
      p.buf += "%!";
      text::AppendRune(p.buf, verb);
      p.buf += "(MISSING)";
    } else {
      if (verb == 'v') {
        // For %v the # moves over to sharpV and plus is dropped, so a float under %#v has no
        // forced decimal point: 1.0 prints as "1".
        p.f.sharpV = p.f.sharp;
        p.f.sharp = false;
        p.f.plus = false;
      }
      p.printValue(a[argNum], verb, 0);
      ++argNum;
    }
  }
  // Leftover arguments are listed with their types, so "%d" with 1 and 2 gives "1%!(EXTRA
  // int64=2)". The flags are cleared first so that the last verb's width does not affect the list.
  if (!reordered && argNum < a.size()) {
    p.f = Flags{};
    p.buf += "%!(EXTRA ";
    for (std::size_t k = argNum; k < a.size(); ++k) {
      if (k > argNum) p.buf += ", ";
      if (a[k].IsNull()) {
        p.buf += "<nil>";
      } else {
        p.buf += TypeName(a[k]);
        p.buf += '=';
        p.printValue(a[k], 'v', 0);
      }
    }
    p.buf += ')';
  }
  return std::move(p.buf);
}

}  // namespace vn::platform::tmpl
