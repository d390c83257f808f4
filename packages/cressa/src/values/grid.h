#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cressa/value.h"

namespace cressa {

class TokenStream;
struct ComputeContext;

struct TrackBreadth {
  enum class Kind : std::uint8_t { Length, Fr, Auto, MinContent, MaxContent };
  Kind kind = Kind::Auto;
  LengthPercentage length;
  float fr = 0;
  friend bool operator==(const TrackBreadth&, const TrackBreadth&) = default;
};

// <track-size>: a breadth, minmax(min, max) or fit-content(limit). For a plain breadth, min and
// max are the same.
struct TrackSize {
  enum class Kind : std::uint8_t { Breadth, Minmax, FitContent };
  Kind kind = Kind::Breadth;
  TrackBreadth min, max;  // FitContent keeps its limit in max.length
  friend bool operator==(const TrackSize&, const TrackSize&) = default;
};

struct TrackListEntry {
  bool is_repeat = false;
  TrackSize track;                       // a single track
  std::int32_t repeat_count = 0;         // repeat(<integer>, ...)
  Keyword repeat_keyword = Keyword::None;  // AutoFill or AutoFit
  std::vector<TrackSize> tracks;         // the repeated tracks
  std::vector<std::vector<Atom>> line_names;  // repeat(): one more entry than tracks
  friend bool operator==(const TrackListEntry&, const TrackListEntry&) = default;
};

// A grid-template-rows/-columns track list; `line_names` has one entry per line (one more than
// entries).
struct TrackList {
  std::vector<TrackListEntry> entries;
  std::vector<std::vector<Atom>> line_names;
  friend bool operator==(const TrackList&, const TrackList&) = default;
};

struct NamedArea {
  std::string name;
  std::uint32_t row_start, row_end, column_start, column_end;  // grid lines, 1-based
  friend bool operator==(const NamedArea&, const NamedArea&) = default;
};

struct GridAreas {
  std::vector<std::string> strings;
  std::vector<NamedArea> areas;
  std::uint32_t rows = 0, columns = 0;
  friend bool operator==(const GridAreas&, const GridAreas&) = default;
};

// <grid-line>: auto, or an integer and/or a name, with an optional span.
struct GridLine {
  Atom name;
  std::int32_t integer = 0;
  bool span = false;
  [[nodiscard]] bool is_auto() const { return name.empty() && integer == 0 && !span; }
  friend bool operator==(const GridLine&, const GridLine&) = default;
};

[[nodiscard]] std::optional<Value> parse_track_list(TokenStream& s);     // grid-template-rows/-columns
[[nodiscard]] std::optional<Value> parse_track_sizes(TokenStream& s);    // grid-auto-rows/-columns
[[nodiscard]] std::optional<TrackSize> parse_track_size(TokenStream& s);
[[nodiscard]] std::optional<Value> parse_grid_areas(TokenStream& s);
[[nodiscard]] std::optional<GridLine> parse_grid_line(TokenStream& s);
// grid-auto-flow as flags: 1 column (else row), 2 dense.
[[nodiscard]] std::optional<std::int32_t> parse_grid_auto_flow(TokenStream& s);
[[nodiscard]] TrackList compute_track_list(const TrackList& t, const ComputeContext& cx);
[[nodiscard]] TrackSize compute_track_size(const TrackSize& t, const ComputeContext& cx);

// Grid values as written: a line as [span] [integer] [name], track sizes with minmax(),
// fit-content() and repeat(), line names in brackets, template areas as strings.
void serialize(std::string& out, const GridLine& line);
void serialize(std::string& out, const TrackSize& track);
void serialize(std::string& out, const TrackList& list);
void serialize(std::string& out, const GridAreas& areas);

}  // namespace cressa
