/*
 * Turns a DOS name into a host path in two stages: first the name rules, then a walk through the
 * drive table and directory listings. A Located carries the result between them: the first stage
 * sets its device or resolved name, the second adds the host path or the cause for having none. A
 * path taken as spelt is provisional until a stat, which on ENOENT may swap in the listing's
 * spelling and look once more. The last functions turn a missing drive or a failed call into an
 * open's error.
 */
#include "files/locate.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "base/path_parts.h"
#include "files/held_directory.h"
#include "files/host_walk.h"
#include "files/names.h"

namespace veskar {

Located locate_name(const Bytes& name, const DriveState& drives) {
  Located where;
  locate_name_into(where, name, drives);
  return where;
}

// The old contents go before the name is resolved, so when the rules refuse it and this raises,
// nothing of the earlier name is left in where.
void locate_name_into(Located& where, const Bytes& name, const DriveState& drives) {
  // Every field as a new Located has it; only the room of the resolved name stays.
  Bytes resolved = std::move(where.resolved);
  where = Located{};
  where.resolved = std::move(resolved);
  where.resolved.clear();
  where.device = classify_name(name);
  if (where.device == nullptr) resolve_name_into(name, drives, where.resolved);
}

namespace {

// The host path of a resolved name through the lookup's listings, or afresh without them.
std::optional<std::string> walk_listed(const Bytes& resolved, const NameLookup& lookup) {
  if (lookup.directories == nullptr) return host_path(resolved, lookup.drives, lookup.host);
  return host_path(resolved, lookup.drives, lookup.host, *lookup.directories, lookup.ahead);
}

}  // namespace

void locate_on_host(Located& where, const NameLookup& lookup, std::string room) {
  // A device word has an empty resolved name, so it must leave before byte 0 is read below as the
  // drive, which resolution writes first.
  if (where.device != nullptr) return;
  where.exact_first = false;
  if (lookup.exact_first && lookup.directories != nullptr) {
    std::optional<ExactFirstPath> found =
        host_path_exact_first(where.resolved, lookup.drives, lookup.host, *lookup.directories,
                              lookup.ahead, std::move(room));
    where.host_path.reset();
    if (found) {
      where.host_path = std::move(found->path);
      where.exact_first = found->exact_last;
    }
  } else {
    where.host_path = walk_listed(where.resolved, lookup);
  }
  where.default_drive_c = where.host_path && where.resolved[0] == 'C' && lookup.drives.c_by_default;
  where.missing_drive =
      where.host_path ? Cause::kNone : missing_drive_cause(lookup.drives.state, where.resolved[0]);
}

Located locate(const Bytes& name, const NameLookup& lookup) {
  Located where = locate_name(name, lookup.drives.state);
  locate_on_host(where, lookup);
  return where;
}

std::optional<Located> locate_quietly(const Bytes& name, const NameLookup& lookup) {
  Located where;
  where.device = classify_name(name);
  if (where.device == nullptr) {
    std::optional<Bytes> resolved = resolve_name_quietly(name, lookup.drives.state);
    if (!resolved) return std::nullopt;
    where.resolved = std::move(*resolved);
  }
  locate_on_host(where, lookup);
  return where;
}

// Clearing the flag before the walk means a second call gives false. With LISTS/AREA2.LST in where
// and area2.lst in the listing, it stores LISTS/area2.lst and gives true; an equal path gives
// false, which spares the caller the same stat again.
bool respell(Located& where, const NameLookup& lookup) {
  if (!where.exact_first || !where.host_path) return false;
  where.exact_first = false;  // the second spelling is the last one tried
  std::optional<std::string> listed = walk_listed(where.resolved, lookup);
  if (!listed || *listed == *where.host_path) return false;
  where.host_path = std::move(listed);
  return true;
}

int stat_located(Located& where, const NameLookup& lookup, HostStat* st, HeldDirectory* through,
                 bool follow_links) {
  // Reads the path from where at each call, so the second look uses the spelling that respell
  // stored.
  const auto look = [&] {
    if (!follow_links) {
      return through != nullptr ? through->lstat_file(lookup.host, *where.host_path, st)
                                : lookup.host.lstat(*where.host_path, st);
    }
    return through != nullptr ? through->stat_file(lookup.host, *where.host_path, st)
                              : lookup.host.stat(*where.host_path, st);
  };
  int r = look();
  if (r == -ENOENT && respell(where, lookup)) r = look();
  return r;
}

OpenRefusal missing_drive_refusal(const Located& where, const Bytes& given, bool output) {
  OpenRefusal refusal{open_error(Failure::kOther, output), {}};
  refusal.context.operation = Operation::kOpen;
  refusal.context.given_name = given;
  refusal.context.resolved_name = where.resolved;
  refusal.context.cause = where.missing_drive;
  return refusal;
}

void refuse_missing_drive(const Located& where, const Bytes& given, bool output) {
  OpenRefusal refusal = missing_drive_refusal(where, given, output);
  raise(refusal.code, std::move(refusal.context));
}

Failure failure_at(Host& host, int error, const std::string& path) {
  bool directory_exists = true;
  // Only this class needs the parent looked at; other errors keep the true set above. ENOENT at
  // LISTS/AREA1.LST/X, where AREA1.LST is a file, fails S_ISDIR and so becomes a missing path.
  if (classify_errno(error) == Failure::kFileNotFound) {
    HostStat st;
    directory_exists = host.stat(directory_of(path), &st) == 0 && S_ISDIR(st.mode);
  }
  return open_failure(error, directory_exists);
}

}  // namespace veskar
