// Test support: a small JSON reader for veskar-check --json. Numbers are kept as their text, so
// that an exact decimal is compared as written; strings are decoded (\" \\ \/ \b \f \n \r \t
// and \uXXXX, surrogate pairs included, to UTF-8). A document that is not JSON gives no value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veskar::testing {

// Parses JSON by recursive descent into a tree of values in which kind says which of the other
// fields holds the content. The reader keeps one position in the text and moves it forward as each
// part is matched. A false from any part goes straight up to document(), which drops the
// half-built tree, so a failed part need not put the position back. A caller walks the result with
// operator[] and items, and may chain lookups through members that are absent.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a number's text, or a string's decoded value
  std::vector<Json> items;
  std::map<std::string, Json> members;

  bool is_null() const { return kind == Kind::kNull; }
  // The member, or a null when there is none.
  const Json& operator[](const std::string& key) const {
    // The shared null is static, so the reference stays valid after the return. It has no members
    // itself, so a further lookup on it gives null again.
    static const Json kNull;
    const auto it = members.find(key);
    return it == members.end() ? kNull : it->second;
  }
  // stol stops at the first character that is not part of an integer: "12.9" gives 12 and "1e3"
  // gives 1. A value beyond long throws std::out_of_range. Any other kind gives 0.
  long as_long() const { return kind == Kind::kNumber ? std::stol(text) : 0; }
};

// Holds a reference to the text, so the string must outlive the reader. The position is never
// reset: use one reader for one document.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}

  std::optional<Json> document() {
    Json v;
    if (!value(v)) return std::nullopt;
    blanks();
    // Blanks may follow the value, but anything else fails the whole document. This also refuses
    // "01", where number() stops after the 0.
    if (at_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void blanks() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t'))
      ++at_;
  }
  // Skips blanks even when c is not there, so callers need not skip them before punctuation.
  bool take(char c) {
    blanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(const char* w) {
    const std::string ws = w;
    // Moves only on a full match, so value() can try one literal after another at the same place.
    if (s_.compare(at_, ws.size(), ws) != 0) return false;
    at_ += ws.size();
    return true;
  }
  // Encodes one code point in one to four bytes, the first byte's high bits giving the length.
  // 0x20AC takes the three-byte branch and becomes E2 82 AC.
  static void utf8(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool hex4(std::uint32_t& c) {
    if (at_ + 4 > s_.size()) return false;
    c = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[at_++];
      c <<= 4;
      if (h >= '0' && h <= '9')
        c |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        c |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        c |= static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t c1 = 0;
          if (!hex4(c1)) return false;
          // A high surrogate must be followed at once by an escaped low one. D83D and DE00 give
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (c1 >= 0xD800 && c1 < 0xDC00) {
            std::uint32_t c2 = 0;
            if (!word("\\u") || !hex4(c2) || c2 < 0xDC00 || c2 >= 0xE000) return false;
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          utf8(c1, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number(std::string& out) {
    const std::size_t start = at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    if (at_ < s_.size() && s_[at_] == '0') {
      // A leading zero stands alone, so no further digits are read here.
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    out = s_.substr(start, at_ - start);
    return true;
  }
  bool value(Json& v) {
    blanks();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      ++at_;
      v.kind = Json::Kind::kObject;
      // The empty object is settled first, because after a comma the loop demands another member:
      // a trailing comma fails.
      if (take('}')) return true;
      do {
        std::string key;
        Json member;
        if (!string(key) || !take(':') || !value(member)) return false;
        // A repeated key keeps its last value.
        v.members[key] = std::move(member);
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      ++at_;
      v.kind = Json::Kind::kArray;
      if (take(']')) return true;
      do {
        Json item;
        if (!value(item)) return false;
        v.items.push_back(std::move(item));
      } while (take(','));
      return take(']');
    }
    if (c == '"') {
      v.kind = Json::Kind::kString;
      return string(v.text);
    }
    if (word("true")) {
      v.kind = Json::Kind::kBool;
      v.boolean = true;
      return true;
    }
    if (word("false")) {
      v.kind = Json::Kind::kBool;
      return true;
    }
    // A new Json is null already, so nothing is set.
    if (word("null")) return true;
    v.kind = Json::Kind::kNumber;
    return number(v.text);
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

}  // namespace veskar::testing
