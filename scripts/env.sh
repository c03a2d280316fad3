# Sourced by the other scripts: puts the project's own Node.js first when the
# setup had to bring one.
_pelmora_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -x "$_pelmora_root/.tools/node/node_modules/node/bin/node" ]; then
  export PATH="$_pelmora_root/.tools/node/node_modules/node/bin:$_pelmora_root/.tools/node/node_modules/.bin:$PATH"
fi
