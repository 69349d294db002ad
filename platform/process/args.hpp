// A small command-line argument parser: flags, options that take the next argument as their
// value, repeatable options, and whatever is left over. Names match whole arguments only
// (letter case matters); a value is the argument after the name whatever it looks like, even
// when it begins with "-"; there is no "--name=value" form.
//
// Every take_* call removes what it consumed, so the order of the calls decides which
// occurrence is taken and what remains as a leftover. Errors are the parser's own texts; the
// caller puts the option name in front.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kovra {

class ArgParser {
 public:
  // Turns a value text into T, or fails with the conversion's own error text.
  template <typename T>
  using Convert = std::function<Result<T>(std::string_view)>;

  // The arguments after the program name, as raw bytes.
  explicit ArgParser(std::vector<std::string> args);

  // True when any argument equals any of the names; removes nothing.
  bool contains(std::initializer_list<std::string_view> names) const;

  // Removes the first occurrence of `name`; true when there was one.
  bool take_flag(std::string_view name);
  // Removes the first occurrence of `first`, or else the first occurrence of `second`.
  bool take_flag(std::string_view first, std::string_view second);

  // Removes the first occurrence of `name` together with the argument after it, and returns
  // that value; nothing when the option is absent. Errors: "the '<name>' option doesn't have
  // an associated value" when `name` is the last argument, "argument is not a UTF-8 string".
  Result<std::optional<std::string>> take_value(std::string_view name);

  // As take_value, then converts the value; a conversion failure becomes
  // "failed to parse '<value>': <conversion error>".
  template <typename T>
  Result<std::optional<T>> take_value(std::string_view name, const Convert<T>& convert) {
    auto text = take_value(name);
    if (!text) return Error{text.error()};
    if (!text->has_value()) return std::optional<T>{};
    auto converted = convert(**text);
    if (!converted) return Error{conversion_error(**text, converted.error())};
    return std::optional<T>{std::move(converted).value()};
  }

  // Takes every occurrence of `name` with its value, in command-line order.
  Result<std::vector<std::string>> take_all(std::string_view name);

  // The arguments not taken so far, in command-line order.
  const std::vector<std::string>& remaining() const { return args_; }

 private:
  static std::string conversion_error(std::string_view value, std::string_view error);

  std::vector<std::string> args_;
};

}  // namespace kovra
