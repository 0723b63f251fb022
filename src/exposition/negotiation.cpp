/*
 * Picks the response format and decides on gzip by parsing both headers with the same list parser.
 * ParseList cuts a header at commas, then each part at semicolons, into a lower-cased token, its
 * parameters and a q-value. NegotiateFormat ranks those elements by q-value and takes the first it
 * can serve, while AcceptsGzip looks for particular tokens in header order. Nothing here reports a
 * malformed header: unusable parts are dropped or count as refused, and text stays the fallback
 * format.
 */
#include "exposition/negotiation.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <string>
#include <vector>

namespace exposition {
namespace {

std::string_view Trim(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Keeps empty parts, so the result holds at least one element even for empty text; ParseList
// relies on that when it reads pieces[0]. "a,,b" gives "a", "" and "b".
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A q-value; what does not parse as a number from 0 to 1 counts as 0.
double ParseQuality(std::string_view text) {
  double q = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), q);
  // The number must fill the whole text: "0.5x" stops early and counts as 0, which refuses the
  // element.
  if (ec != std::errc() || end != text.data() + text.size() || q < 0 || q > 1) return 0;
  return q;
}

// One element of a header list: a token with parameters, e.g.
// "text/plain;version=0.0.4;q=0.3". Names are lower-cased, values unquoted.
struct Element {
  std::string token;
  std::map<std::string, std::string> params;
  // Stays 1 when the element has no q parameter, so an unweighted element ranks highest.
  double q = 1;
};

std::vector<Element> ParseList(std::string_view header) {
  std::vector<Element> elements;
  for (std::string_view part : Split(header, ',')) {
    std::vector<std::string_view> pieces = Split(part, ';');
    Element element;
    element.token = Lower(Trim(pieces[0]));
    // Stray commas and an empty header add no element.
    if (element.token.empty()) continue;
    for (size_t i = 1; i < pieces.size(); ++i) {
      const size_t eq = pieces[i].find('=');
      if (eq == std::string_view::npos) continue;
      const std::string name = Lower(Trim(pieces[i].substr(0, eq)));
      std::string_view value = Trim(pieces[i].substr(eq + 1));
      // The length check keeps a lone quote from being taken as both the opening and the closing
      // one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (name == "q") {
        element.q = ParseQuality(value);
      } else {
        // A repeated parameter keeps its last value. Values keep their case, so later comparisons
        // with them are case-sensitive.
        element.params[name] = std::string(value);
      }
    }
    elements.push_back(std::move(element));
  }
  return elements;
}

std::string Param(const Element& element, const std::string& name) {
  const auto it = element.params.find(name);
  return it == element.params.end() ? std::string() : it->second;
}

}  // namespace

Format NegotiateFormat(std::string_view accept) {
  std::vector<Element> ranges = ParseList(accept);
  // The sort must be stable: ranges with equal q-values keep the client's order. For
  // "text/plain;q=0.5,
  // application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=text" the
  // protobuf range has q=1, moves to the front and gives ProtoText.
  std::stable_sort(ranges.begin(), ranges.end(), [](const Element& a, const Element& b) { return a.q > b.q; });
  for (const Element& range : ranges) {
    // Ranges are in descending order, so all that follow are refused too.
    if (range.q <= 0) break;
    if (range.token == "application/vnd.google.protobuf" &&
        Param(range, "proto") == "io.prometheus.client.MetricFamily") {
      const std::string encoding = Param(range, "encoding");
      if (encoding == "delimited") return Format::ProtoDelimited;
      if (encoding == "text") return Format::ProtoText;
      // An unknown or missing encoding chooses nothing here; the loop goes on to the next range.
      if (encoding == "compact-text") return Format::ProtoCompactText;
    }
    if (range.token == "text/plain") {
      const std::string version = Param(range, "version");
      if (version.empty() || version == "0.0.4") return Format::Text;
    }
  }
  return Format::Text;
}

std::string_view ContentType(Format format) {
  switch (format) {
    case Format::ProtoDelimited:
      return "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=delimited";
    case Format::ProtoText:
      return "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=text";
    case Format::ProtoCompactText:
      return "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=compact-text";
    case Format::Text: break;
  }
  return "text/plain; version=0.0.4; charset=utf-8";
}

bool AcceptsGzip(std::string_view acceptEncoding) {
  const Element* gzip = nullptr;
  const Element* any = nullptr;
  // Must stay alive and unchanged while gzip and any point into it.
  const std::vector<Element> codings = ParseList(acceptEncoding);
  for (const Element& coding : codings) {
    if (coding.token == "gzip" && !gzip) gzip = &coding;
    if (coding.token == "*" && !any) any = &coding;
  }
  // A named gzip decides alone, whatever "*" says: "gzip;q=0, *" gives false.
  if (gzip) return gzip->q > 0;
  return any && any->q > 0;
}

}  // namespace exposition
