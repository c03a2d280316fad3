#pragma once

#include "core/asset_store.hpp"

// The asset tables that the build packs into the shell (generated).
namespace pelmora::shell {

// The front end.
const AssetTable& embedded_assets();
// src/shell/scripts: the scripts the shell puts into every page.
const AssetTable& bridge_scripts();

}  // namespace pelmora::shell
