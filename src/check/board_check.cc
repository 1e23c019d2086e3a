#include "check/board_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <utility>

#include "areas/area_record.h"
#include "areas/listing_scan.h"
#include "base/colour_code.h"
#include "base/error.h"
#include "base/path_parts.h"
#include "bulletin/bulletin.h"
#include "check/acceptance.h"
#include "check/warning_kinds.h"
#include "config/config.h"
#include "files/channels.h"
#include "files/drives.h"
#include "files/files_state.h"
#include "files/host.h"
#include "files/in_place.h"
#include "files/outcomes.h"
#include "files/output_plan.h"
#include "format/picture.h"
#include "run/diagnostic.h"
#include "run/run_plan.h"
#include "run/statistics_run.h"
#include "run/steps.h"
#include "run/stop_hints.h"
#include "text/display.h"

namespace veskar {

namespace {

constexpr char kDiagnosticPrefix[] = "veskar: ";

// The check's own error stop, its only catch site: one step of the check, and what it raises
// is what the run would stop with at that step, as the run's diagnostic line tells it from
// the facts that the steps have published by then, and what its hints look up on the host.
template <typename Call>
std::optional<Stop> stopped(Step step, const RunFacts& run, Call call, Host* host = nullptr) {
  try {
    call();
    return std::nullopt;
  } catch (const Error& e) {
    StopFacts facts = stop_facts(step, run);
    if (host != nullptr) look_for_hints(*host, e, facts);
    std::string text = diagnostic_line(e, facts);
    if (text.rfind(kDiagnosticPrefix, 0) == 0) text.erase(0, sizeof kDiagnosticPrefix - 1);
    return Stop{error_number(e.code), std::move(text), step, facts.area};
  } catch (const std::bad_alloc&) {
    return Stop{error_number(ErrorCode::kOutOfMemory), "error 7 (Out of memory)", step, run.area};
  }
}

// A step whose failure leaves nothing to report, such as closing a file that was only read.
template <typename Call>
void quietly(Call call) {
  stopped(Step::kStartUp, RunFacts{}, call);
}

// The bulletin's lines, made for the errors that making them raises, and kept as a file of
// the run's would hold them when a preview is asked for.
class PreviewSink final : public LineSink {
 public:
  explicit PreviewSink(Bytes* kept) : kept_(kept) {}
  void write(const Bytes& part, bool end_line) override {
    if (kept_ == nullptr) return;
    kept_->append(part);
    if (end_line) kept_->append(kFileLineEnd);
  }

 private:
  Bytes* kept_;
};

// A figure of the bulletin that is too wide for its column: the picture's overflow form.
bool overflows(const Bytes& picture, double value) {
  const Bytes text = pictured_number(picture, value);
  return !text.empty() && text[0] == '%';
}

void note_board_file(std::vector<BoardFile>& files, std::string what, const HostStat& st) {
  files.push_back(BoardFile{std::move(what), st.dev, st.ino, {}});
}

// The bulletin by what it is, when it is there, and by its name in its directory either way:
// a new file under that name in another letter case is one that the run would take for it.
void note_bulletin(Host& host, std::vector<BoardFile>& files, const std::string& host_path) {
  const std::string what = "the board's bulletin (" + shown_host_path(host_path) + ")";
  HostStat st;
  if (host.stat(host_path, &st) == 0) note_board_file(files, what, st);
  if (host.stat(directory_of(host_path), &st) == 0) {
    files.push_back(BoardFile{what, st.dev, st.ino, last_component(host_path)});
  }
}

// U+XXXX of one well-formed UTF-8 character.
std::string code_point_text(const std::string& character) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(character[i]); };
  std::uint32_t value = 0;
  if (character.size() == 2) value = byte(0) & 0x1Fu;
  if (character.size() == 3) value = byte(0) & 0x0Fu;
  if (character.size() == 4) value = byte(0) & 0x07u;
  for (std::size_t i = 1; i < character.size(); ++i) value = (value << 6) | (byte(i) & 0x3Fu);
  std::string out = "U+";
  const int digits = value > 0xFFFF ? 6 : 4;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  return out;
}

// A configuration line saved as UTF-8: what the operator wrote, what the bulletin shows, how
// to convert the file, named as it is on the host (config_name), and what code page 437 cannot
// hold.
std::optional<Warning> utf8_warning(int number, const Bytes& line, const std::string& config_name) {
  std::vector<std::string> missing;
  if (!reads_as_utf8(line, &missing)) return std::nullopt;
  std::string text = "warning: line " + std::to_string(number) + " \"" + shown_host_path(line) +
                     "\" reads as UTF-8 (a Linux editor's): the bulletin shows \"" +
                     shown_name(line) + "\"; save " + shown_host_path(config_name) +
                     " in code page 437: " + utf8_conversion_command(config_name);
  if (!missing.empty()) {
    text += "; code page 437 has no ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) text += ", ";
      text += shown_host_path(missing[i]) + " (" + code_point_text(missing[i]) + ")";
    }
    text += ": replace " + std::string(missing.size() == 1 ? "it" : "them") +
            " first, or iconv stops there";
  }
  return Warning{warning_kind::kUtf8, number, std::move(text)};
}

// Each configuration text whose background colour runs on into the next line of the bulletin,
// as the bulletin's writer shows it, with what stops it: a code at the end of the text that
// ends that line, or, where the bulletin's own bytes end it, a black background in the text
// itself. Nothing when the bulletin's head cannot be written (the run's stop says why).
std::vector<Warning> colour_warnings(const ConfigLines& config) {
  const BulletinTexts texts = bulletin_texts(config);
  std::vector<ColourRunOn> found;
  quietly([&] { found = colour_runs_on(texts, centre_column(texts.titleText)); });
  std::vector<Warning> warnings;
  for (const ColourRunOn& r : found) {
    const int number = config_line_of(r.text);
    const std::string code = colour_code_text(r.colour);
    const std::string black = colour_code_text(r.colour & 0x0F);
    std::string text = "warning: line " + std::to_string(number) + " \"" +
                       shown_name(texts.*r.text) + "\" leaves background " + code[2] +
                       " in force at the end of a line of the bulletin, so the next line's "
                       "leading blanks show in it; ";
    if (r.line_end == r.text) {
      text += "end line " + std::to_string(number) + " with " + black;
    } else if (r.line_end != nullptr) {
      text += "end line " + std::to_string(config_line_of(r.line_end)) +
              ", the text that ends that line, with " + black;
    } else {
      text += "the bulletin's own text ends that line: write " + black + " for " + code +
              " to keep them black";
    }
    warnings.push_back({warning_kind::kColourRunsOn, number, std::move(text)});
  }
  std::sort(warnings.begin(), warnings.end(),
            [](const Warning& a, const Warning& b) { return a.line < b.line; });
  return warnings;
}

std::string figure_text(const Bytes& picture, double value) {
  return shown_name(pictured_number(picture, value));
}

// Whether an open of the device in this mode is refused by the device table alone, before any
// host call: a word with nothing behind it here (PIPE:), or a mode the device does not take.
// The open itself raises the refusal, with the run's context; a device it accepts is read or
// written at its other end's pace, which the check cannot know.
bool device_refuses(const Device& d, Mode mode) {
  const bool accepted = mode == Mode::kInput    ? d.input
                        : mode == Mode::kOutput ? d.output
                                                : d.records;
  return !d.exists() || !accepted;
}

std::string device_text(const Bytes& name, const Device& d) {
  const std::string node = d.host_node != nullptr ? d.host_node
                           : d.input              ? "standard input"
                                                  : "standard output";
  return "the device " + shown_name(name) + " (" + node + ")";
}

// Where an input open of `name` in `mode` would lead, looked at without opening anything: the
// names for the report, and why the check cannot know what the run would read there, when it
// cannot. Then it is not to be opened: a FIFO could hold the check, a device could change.
// Nothing: the open can be made as the run makes it (a socket or a refused device word fails
// there at once). Raises the name rules' errors, which the open would raise first.
std::optional<std::string> look_before_opening(Files& files, const Bytes& name, Mode mode,
                                               NamedFile& names, InputLook* seen = nullptr,
                                               OpenFrom from = OpenFrom::kHostPath) {
  if (name.empty()) return std::nullopt;  // the open refuses it
  // Found as the run's own open finds it, through the listings that the run keeps.
  const InputLook look = locate_input(files, name, from);
  if (seen != nullptr) *seen = look;
  if (const Device* d = look.where.device) {
    if (device_refuses(*d, mode)) return std::nullopt;
    return device_text(name, *d) + ": what the run reads depends on what comes from it";
  }
  names.resolved = shown_name(look.where.resolved);
  if (!look.where.host_path) return std::nullopt;
  names.host_path = shown_host_path(*look.where.host_path);
  if (!look.found) return std::nullopt;  // the open says why
  const HostStat& st = *look.found;
  if (S_ISFIFO(st.mode))
    return "a FIFO: the run waits for a writer and reads what it sends, until it closes";
  if (S_ISCHR(st.mode))
    return "a character device: the run reads what it gives, which may never end (/dev/zero)";
  if (S_ISBLK(st.mode)) return "a block device: the run reads the whole device";
  return std::nullopt;
}

// Why the check cannot know whether the bulletin's writes are taken, where it cannot: a FIFO
// (without a reader the open fails with 68; a reader that stops reading holds the run), a
// character device (/dev/full refuses every write), a serial or printer port. Nothing for a
// file, and for the standard output that SCRN: and CONS: write.
std::optional<std::string> stream_unknown(Host& host, const OutputPlan& plan) {
  if (plan.device != nullptr) {
    if (plan.device->standard_descriptor >= 0) return std::nullopt;
    return device_text(plan.context.given_name, *plan.device) +
           ": whether it takes the bulletin depends on the device";
  }
  HostStat st;
  if (host.stat(plan.host_path, &st) != 0) return std::nullopt;
  if (S_ISFIFO(st.mode)) {
    return "a FIFO: without a reader the run stops with error 68, and a reader that stops "
           "reading holds it";
  }
  if (S_ISCHR(st.mode)) {
    return "a character device: whether it takes the bulletin depends on the device "
           "(/dev/full takes nothing)";
  }
  return std::nullopt;
}

// What the run's open of a stream that the kernel refuses to open raises, for a socket: a
// socket is opened by no one, so the open's "device not there" is certain.
void raise_if_socket(Host& host, const OutputPlan& plan) {
  HostStat st;
  if (plan.device != nullptr || host.stat(plan.host_path, &st) != 0 || !S_ISSOCK(st.mode)) return;
  ErrorContext context = plan.context;
  context.host_errno = ENXIO;
  raise(ErrorCode::kDeviceUnavailable, context);
}

// A bulletin written in place waits in a spill file of the temporary directory, which the run
// creates at the open: a directory that cannot take it fails the open as the run's would.
void raise_if_no_spill_file(Host& host, const OutputPlan& plan) {
  const bool in_place = plan.how == OutputPlan::How::kWriteInPlace ||
                        (plan.how == OutputPlan::How::kCreate && plan.through_link);
  if (!in_place) return;
  const int r = spill_directory_refusal(host);
  if (r == 0) return;
  ErrorContext context = plan.context;
  context.host_errno = -r;
  raise(temporary_file_error(-r), context);
}

LineEndStyle style_of(const LineEnds& ends) {
  if (ends.carriage_return && ends.lone_line_feed) return LineEndStyle::kMixed;
  if (ends.lone_line_feed) return LineEndStyle::kLineFeedsAlone;
  if (ends.carriage_return) return LineEndStyle::kCrLf;
  return LineEndStyle::kNone;
}

// Files of one directory that the listing name matches but for case: the one that the run
// reads (the host path found as the run finds it) and the others.
void look_for_case_twins(Host& host, DirectoryCache& twins, AreaCheck& area,
                         const std::string& host_path) {
  const std::string directory = directory_of(host_path);
  if (!twins.has_case_twins(host, directory)) return;
  const std::string chosen = last_component(host_path);
  const std::vector<std::string> all = twins.matches(host, directory, chosen);
  if (all.size() < 2) return;
  std::string others;
  for (const std::string& name : all) {
    if (name == chosen) continue;
    others += (others.empty() ? "" : ", ") + shown_host_path(name);
  }
  area.warnings.push_back(
      {warning_kind::kCaseTwins, 0,
       "warning: files that differ only in case match the listing name: the run reads " +
           shown_host_path(chosen) +
           " (the exact spelling first, else the first in byte order), not " + others});
}

// A listing whose line ends the run does not read as lines: the first of the area's warnings.
void look_for_line_ends(AreaCheck& area) {
  if (area.line_ends == LineEndStyle::kLineFeedsAlone) {
    area.warnings.insert(area.warnings.begin(),
                         {warning_kind::kLineFeeds, 0,
                          "warning: line feeds alone: the listing was read as one line; save it "
                          "with CR LF line ends (unix2dos -f)"});
  } else if (area.line_ends == LineEndStyle::kMixed) {
    area.warnings.insert(area.warnings.begin(),
                         {warning_kind::kMixedLineEnds, 0,
                          "warning: mixed line ends: each line feed alone stays inside a line"});
  }
}

// The largest figure of nines that a picture shows in its width: every figure from 0 to it fits
// too, as a figure's width only grows with it, and so needs no look at its pictured form.
double widest_fitting(const Bytes& picture) {
  double fits = 0;
  for (double nines = 9; nines < 1e15 && !overflows(picture, nines); nines = nines * 10 + 9)
    fits = nines;
  return fits;
}

// The widest figures of an area's row that fit their columns.
struct RowFits {
  double count = widest_fitting(kAreaCountPicture);
  double bytes = widest_fitting(kBytesPicture);
};

// An area's count or bytes too wide for the row's columns.
void look_for_wide_figures(AreaCheck& area, const RowFits& fits) {
  const struct {
    const char* what;
    const Bytes& picture;
    double value;
    double fits;
  } figures[] = {{"file count", kAreaCountPicture, area.files, fits.count},
                 {"byte total", kBytesPicture, area.bytes, fits.bytes}};
  for (const auto& f : figures) {
    if ((f.value >= 0 && f.value <= f.fits) || !overflows(f.picture, f.value)) continue;
    area.warnings.push_back({warning_kind::kOverflow, 0,
                             std::string("warning: the ") + f.what + " is too wide for its " +
                                 std::to_string(f.picture.size()) +
                                 " columns: the bulletin shows " + figure_text(f.picture, f.value) +
                                 " and pushes the rest of the row right"});
  }
}

// A grand total too wide for the foot's columns.
void look_for_wide_totals(BoardCheck& check) {
  const struct {
    const char* what;
    const Bytes& picture;
    double value;
  } totals[] = {{"file count", kGrandCountPicture, check.total_files},
                {"byte total", kBytesPicture, check.total_bytes}};
  for (const auto& t : totals) {
    if (!overflows(t.picture, t.value)) continue;
    check.totals_warnings.push_back(
        {warning_kind::kOverflow, 0,
         std::string("warning: the grand ") + t.what + " is too wide for its " +
             std::to_string(t.picture.size()) + " columns: the bulletin shows " +
             figure_text(t.picture, t.value) + " and pushes the rest of the line right"});
  }
}

// The check's hooks on the run's steps: each step's error caught at the check's stop and
// kept where the report shows it; every file looked at before it is opened, and left unopened
// when what the run would read there cannot be known; the bulletin judged by the decision
// that its open acts on, and never opened; every listing line watched; the bulletin's lines
// kept for the preview.
class CheckHooks final : public StepHooks {
 public:
  CheckHooks(Files& files, const CheckOptions& options, BoardCheck& check, RunFacts& facts)
      : files_(files),
        options_(options),
        check_(check),
        facts_(facts),
        sink_(options.preview ? &check.preview : nullptr) {}

  bool take(Step step, RunSteps& steps) override {
    // A listener that stopped the check leaves every step but the closing one untaken.
    if (stopped_by_listener_ && step != Step::kClose) return false;
    switch (step) {
      case Step::kBanner:  // the check shows no banner
        return true;
      case Step::kCloseConfig:  // closing a file that was only read leaves nothing to report
      case Step::kClose:
        quietly([&] { steps.work(step); });
        return true;
      default:
        break;
    }
    std::optional<Stop> stop = stopped(
        step, facts_, [&] { steps.work(step); }, &files_.host);
    if (!stop) return true;
    note(step, std::move(*stop));
    return false;
  }

  bool before_open(Step step, const Bytes& name, Mode mode) override {
    switch (step) {
      case Step::kOpenConfig: {
        check_.config.given = shown_name(name);
        InputLook seen;
        check_.config_cannot_know = look_before_opening(files_, name, mode, check_.config, &seen);
        if (seen.found) note_board_file(check_.board_files, "VESKAR.CFG", *seen.found);
        if (seen.where.host_path) config_name_ = last_component(*seen.where.host_path);
        return !check_.config_cannot_know;
      }
      case Step::kOpenDatabase: {
        check_.database.given = shown_name(name);
        InputLook seen;
        check_.database_cannot_know =
            look_before_opening(files_, name, mode, check_.database, &seen);
        if (seen.found) note_board_file(check_.board_files, "FAREA.DAT", *seen.found);
        return !check_.database_cannot_know;
      }
      case Step::kOpenBulletin:
        look_at_bulletin(name);
        return false;
      case Step::kListingScan:
        return look_at_listing(name, mode);
      default:
        return true;
    }
  }

  void after(Step step, const RunValues& v) override {
    switch (step) {
      case Step::kCloseConfig:
        check_.config_read = true;
        check_.title = shown_name(v.config.titleText());
        check_.title_bytes = v.config.titleText().size();
        check_.data_dir_line = shown_name(v.config.areaDataDir());
        check_.data_dir_is_directory = names_a_directory(v.config.areaDataDir());
        check_.bulletin_line = shown_name(v.config.bulletinBase());
        for (int i = 0; i < kConfigLineCount; ++i) {
          if (auto w = utf8_warning(i + 1, v.config.line[i], config_name_))
            check_.config_warnings.push_back(std::move(*w));
        }
        for (Warning& w : colour_warnings(v.config)) check_.config_warnings.push_back(std::move(w));
        mark_accepted(check_.config_warnings, 0);
        break;
      case Step::kCountRecords:
        check_.database_bytes = v.databaseLength;
        check_.records = static_cast<long>(v.areaCount);
        check_.partial_record_bytes = v.databaseLength % kRecordLength;
        if (check_.partial_record_bytes != 0) {
          check_.database_warnings.push_back({warning_kind::kPartialRecord, 0,
                                              "warning: a trailing partial record of " +
                                                  std::to_string(check_.partial_record_bytes) +
                                                  " bytes, which the run drops"});
        }
        if (overflows(kAreaNumberPicture, static_cast<float>(check_.records))) {
          check_.database_warnings.push_back(
              {warning_kind::kManyAreas, 0,
               "warning: more than 9,999 areas: from area 10000 to area " +
                   std::to_string(check_.records) +
                   " the number is too wide for its 4 columns: the bulletin shows " +
                   figure_text(kAreaNumberPicture, 10000.0) +
                   " and pushes the rest of the row right"});
        }
        mark_accepted(check_.database_warnings, 0);
        check_.database_read = true;
        break;
      case Step::kAreaTexts:
        area_.description = shown_name(v.texts.areaDescription);
        area_.listing = shown_name(v.texts.listingPath);
        break;
      case Step::kListingScan:
        area_.scanned = true;
        area_.line_ends = style_of(v.listingEnds);
        area_.files = v.area.count;
        area_.bytes = v.area.bytes;
        break;
      default:
        break;
    }
  }

  void area_begins(long number, long areas) override {
    if (stopped_by_listener_) return;
    if (options_.progress) options_.progress(number, areas);
    area_ = AreaCheck{};
    area_.number = number;
    if (options_.accepted != nullptr) {
      watch_.emplace(area_.suspicious, [accepted = options_.accepted, number](std::string_view k) {
        return accepted->accepts(k, number);
      });
    } else {
      watch_.emplace(area_.suspicious);
    }
  }

  void area_ends() override {
    if (stopped_by_listener_) return;
    if (area_.scanned) look_for_line_ends(area_);
    if (area_.scanned && !area_.stop) look_for_wide_figures(area_, row_fits_);
    mark_accepted(area_.warnings, area_.number);
    area_.suspicious_total = watch_->count();
    area_.suspicious_accepted = watch_->accepted();
    // The run's own warnings are the run's to print; the check has its own, in each area.
    facts_.warnings.clear();
    count_area(check_.areas, area_);
    if (options_.listener != nullptr && !options_.listener->area_done(check_, area_))
      stopped_by_listener_ = true;
  }

  LineSink& bulletin() override { return sink_; }
  LineWatch* listing_watch() override { return &*watch_; }
  // Read ahead as the run reads them: a worker opens only a regular file, and leaves whatever
  // is unusual to the check's own look and read.
  bool reads_ahead() override { return true; }
  LineLookOf listing_look() override { return note_suspicions; }

 private:
  void mark_accepted(std::vector<Warning>& warnings, long area) const {
    if (options_.accepted == nullptr) return;
    for (Warning& w : warnings) w.accepted = options_.accepted->accepts(w.kind, area);
  }

  // A stop, kept where the report shows it.
  void note(Step step, Stop stop) {
    switch (step) {
      case Step::kOpenConfig:
        check_.config_stop = std::move(stop);
        break;
      case Step::kReadConfig:
        check_.config_stop = std::move(stop);
        quietly([&] { close_channels(files_, {kConfigChannel}); });
        break;
      case Step::kOpenDatabase:
      case Step::kCountRecords:
        check_.database_stop = std::move(stop);
        break;
      case Step::kOpenBulletin:
        check_.bulletin_stop = std::move(stop);
        break;
      case Step::kReadRecord:
      case Step::kAreaTexts:
      case Step::kAreaRow:
      case Step::kGrandTotals:
        area_.stop = std::move(stop);
        break;
      case Step::kListingScan:
        area_.stop = std::move(stop);
        // A scan that stopped half-way leaves the listing open; the next area's needs the
        // channel.
        quietly([&] { close_channels(files_, {kListingChannel}); });
        facts_.listing.reset();
        break;
      default:  // the bulletin's lines, made as the run makes them, for the errors of their texts
        check_.writing_stops.push_back(std::move(stop));
        break;
    }
  }

  // The decision that the run's open acts on, which writes nothing.
  void look_at_bulletin(const Bytes& name) {
    check_.bulletin.given = shown_name(name);
    const OutputPlan plan = plan_output(files_.host, name);
    check_.bulletin.resolved = shown_name(plan.context.resolved_name);
    check_.bulletin.host_path = shown_host_path(plan.host_path);
    if (plan.device == nullptr) note_bulletin(files_.host, check_.board_files, plan.host_path);
    if (plan.refusal) raise(*plan.refusal, plan.context);
    raise_if_socket(files_.host, plan);
    raise_if_no_spill_file(files_.host, plan);
    if (plan.how == OutputPlan::How::kStream)
      check_.bulletin_cannot_know = stream_unknown(files_.host, plan);
    switch (plan.how) {
      case OutputPlan::How::kReplace:
        check_.bulletin_how = "replaced: written beside it and renamed over it";
        break;
      case OutputPlan::How::kWriteInPlace:
        check_.bulletin_how = "written in place";
        break;
      case OutputPlan::How::kStream:
        check_.bulletin_how = "written as a stream (a device or a FIFO)";
        break;
      case OutputPlan::How::kCreate:
        check_.bulletin_how = "created";
        break;
    }
  }

  // The listing, looked at; false when it is not to be opened.
  bool look_at_listing(const Bytes& name, Mode mode) {
    // One that a worker has read is a regular file, found as the run's open finds it: the
    // look at it would find what the worker found. The preview's look also tells the listing
    // by its device and inode.
    const Prefetched* ahead = options_.preview ? nullptr
                                               : files_.read_ahead.prefetched(
                                                     static_cast<std::int32_t>(area_.number), name);
    if (ahead != nullptr) {
      area_.resolved = shown_name(ahead->resolved);
      area_.host_path = shown_host_path(ahead->host_path);
      look_for_case_twins(files_.host, twins_, area_, ahead->host_path);
      return true;
    }
    NamedFile names;
    InputLook seen;
    area_.cannot_know =
        look_before_opening(files_, name, mode, names, &seen, OpenFrom::kListingDirectory);
    area_.resolved = names.resolved;
    area_.host_path = names.host_path;
    if (seen.found && options_.preview) {
      note_board_file(check_.board_files, "the listing of area " + std::to_string(area_.number),
                      *seen.found);
    }
    if (area_.cannot_know) return false;
    if (seen.found && S_ISREG(seen.found->mode) && seen.where.host_path)
      look_for_case_twins(files_.host, twins_, area_, *seen.where.host_path);
    return true;
  }

  Files& files_;
  const CheckOptions& options_;
  BoardCheck& check_;
  RunFacts& facts_;
  PreviewSink sink_;
  // The listings' directories, as the check looks for case twins in them: its own, so that the
  // run's view of the host stays as the run would have it.
  DirectoryCache twins_;
  AreaCheck area_;
  const RowFits row_fits_;
  std::optional<SuspiciousLines> watch_;
  // VESKAR.CFG as it is spelt on the host, for the command that converts it.
  std::string config_name_ = kConfigFileName;
  bool stopped_by_listener_ = false;
};

}  // namespace

BoardCheck check_board(Host& host, const CheckOptions& options) {
  Files files(host, options.read_ahead);
  BoardCheck check;
  std::string cwd;
  if (host.getcwd(&cwd) >= 0) check.directory = shown_host_path(cwd);
  RunFacts facts;
  CheckHooks hooks(files, options, check, facts);
  RunSteps steps(files, facts, hooks);
  steps.take_all();
  if (check.database_read) {
    check.total_files = steps.values().grand.count;
    check.total_bytes = steps.values().grand.bytes;
    look_for_wide_totals(check);
    if (options.accepted != nullptr) {
      for (Warning& w : check.totals_warnings) w.accepted = options.accepted->accepts(w.kind, 0);
    }
  }
  return check;
}

void count_area(AreasSeen& seen, const AreaCheck& a) {
  ++seen.checked;
  seen.warnings += a.suspicious_total - a.suspicious_accepted;
  seen.accepted += a.suspicious_accepted;
  for (const Warning& w : a.warnings) ++(w.accepted ? seen.accepted : seen.warnings);
  // In the run's order: what the check cannot know of the listing comes before the area's stop.
  if (a.cannot_know) {
    ++seen.unknowns;
    if (!seen.first_stop) {
      ++seen.unknowns_before_stop_total;
      if (seen.unknowns_before_stop.size() < kFindingsKept) {
        seen.unknowns_before_stop.push_back("the listing of area " + std::to_string(a.number) +
                                            " is " + *a.cannot_know);
      }
    }
  }
  if (a.stop) {
    ++seen.stops;
    if (!seen.first_stop) seen.first_stop = a.stop;
  }
}

long stop_count(const BoardCheck& check) {
  long n = 0;
  if (check.config_stop) ++n;
  if (check.database_stop) ++n;
  if (check.bulletin_stop) ++n;
  n += static_cast<long>(check.writing_stops.size());
  return n + check.areas.stops;
}

namespace {

// The warnings outside the areas, accepted or not.
long board_warnings(const BoardCheck& check, bool accepted) {
  long n = 0;
  for (const auto* list :
       {&check.config_warnings, &check.database_warnings, &check.totals_warnings}) {
    for (const Warning& w : *list) n += w.accepted == accepted ? 1 : 0;
  }
  return n;
}

}  // namespace

long warning_count(const BoardCheck& check) {
  return board_warnings(check, false) + check.areas.warnings;
}

long accepted_count(const BoardCheck& check) {
  return board_warnings(check, true) + check.areas.accepted;
}

bool preview_ready(const BoardCheck& check, std::string* why_not) {
  const RunOutcome outcome = run_outcome(check);
  if (outcome.stop != nullptr) {
    *why_not = "the run would stop: veskar: " + outcome.stop->text;
    return false;
  }
  std::optional<std::string> unknown = check.config_cannot_know     ? check.config_cannot_know
                                       : check.database_cannot_know ? check.database_cannot_know
                                                                    : std::nullopt;
  if (unknown) {
    *why_not = "the check cannot know the counts: " +
               std::string(check.config_cannot_know ? "VESKAR.CFG is " : "the database is ") +
               *unknown;
    return false;
  }
  // With no stop, every listing that the check cannot know is before it; the first is kept.
  if (!check.areas.unknowns_before_stop.empty()) {
    *why_not = "the check cannot know the counts: " + check.areas.unknowns_before_stop.front();
    return false;
  }
  if (!check.config_read || !check.database_read) {
    *why_not = "the check could not read the board";
    return false;
  }
  return true;
}

long unknown_count(const BoardCheck& check) {
  long n = 0;
  if (check.config_cannot_know) ++n;
  if (check.database_cannot_know) ++n;
  if (check.bulletin_cannot_know) ++n;
  return n + check.areas.unknowns;
}

RunOutcome run_outcome(const BoardCheck& check) {
  RunOutcome outcome;
  // Each finding in the run's order; false once the run's stop is found.
  // Pointers into check, which outlives the outcome.
  auto stop_at = [&](const std::optional<Stop>& stop) {
    if (stop) outcome.stop = &*stop;
    return outcome.stop == nullptr;
  };
  auto unknown_at = [&](const std::string& where, const std::optional<std::string>& why) {
    if (!why) return;
    outcome.unknown.push_back(where + " is " + *why);
    ++outcome.unknown_total;
  };
  auto writing_stops_at = [&](bool in_the_head) {
    for (const Stop& s : check.writing_stops) {
      if ((s.step < Step::kReadRecord) == in_the_head) {
        outcome.stop = &s;
        return false;
      }
    }
    return true;
  };
  unknown_at("VESKAR.CFG", check.config_cannot_know);
  if (!stop_at(check.config_stop)) return outcome;
  unknown_at("the database", check.database_cannot_know);
  if (!stop_at(check.database_stop)) return outcome;
  unknown_at("the bulletin", check.bulletin_cannot_know);
  if (!stop_at(check.bulletin_stop) || !writing_stops_at(true)) return outcome;
  const AreasSeen& areas = check.areas;
  outcome.unknown.insert(outcome.unknown.end(), areas.unknowns_before_stop.begin(),
                         areas.unknowns_before_stop.end());
  outcome.unknown_total += areas.unknowns_before_stop_total;
  if (!stop_at(areas.first_stop)) return outcome;
  writing_stops_at(false);
  return outcome;
}

int check_status(const BoardCheck& check) {
  if (stop_count(check) > 0) return 2;
  if (warning_count(check) > 0 || unknown_count(check) > 0) return 1;
  return 0;
}

const char* line_end_style_text(LineEndStyle style) {
  switch (style) {
    case LineEndStyle::kNone:
      return "none";
    case LineEndStyle::kCrLf:
      return "CR LF";
    case LineEndStyle::kLineFeedsAlone:
      return "LF alone";
    case LineEndStyle::kMixed:
      return "mixed";
  }
  return "";
}

}  // namespace veskar
