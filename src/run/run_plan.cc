#include "run/run_plan.h"

#include "areas/area_record.h"
#include "bulletin/bulletin.h"

namespace veskar {

namespace {

// The three lists, one after another, are the steps in their numbered order: a step left out
// would be one that the run and the check both skip without a word.
constexpr bool in_numbered_order() {
  int next = static_cast<int>(Step::kStartUp) + 1;
  for (const Step s : kStepsBeforeAreas) {
    if (static_cast<int>(s) != next++) return false;
  }
  for (const Step s : kStepsOfAnArea) {
    if (static_cast<int>(s) != next++) return false;
  }
  for (const Step s : kStepsAfterAreas) {
    if (static_cast<int>(s) != next++) return false;
  }
  return next == static_cast<int>(Step::kEnd) + 1;
}
static_assert(in_numbered_order());

}  // namespace

Bytes database_name(const ConfigLines& config) {
  return join(config.areaDataDir(), kDatabaseFileName);
}

Bytes bulletin_name(const ConfigLines& config) {
  return join(config.bulletinBase(), kBulletinExtension);
}

}  // namespace veskar
