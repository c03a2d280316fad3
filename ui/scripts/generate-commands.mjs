// Rewrites src/bridge/commands.ts from the command registry of the built
// test host (build/pelmora_test_host, or PELMORA_TEST_HOST).
//   node ui/scripts/generate-commands.mjs
import { existsSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { MODULE_PATH, registryTable, renderCommandModule } from './commandModule.mjs'

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const build = resolve(ui, '..', process.env.PELMORA_BUILD_DIR ?? 'build')
const defaults = {
  PELMORA_TEST_HOST: join(build, 'pelmora_test_host'),
  PELMORA_UI_DIST: join(build, 'ui-dist'),
  PELMORA_HOST_FIXTURES: join(ui, '..', 'tests', 'host', 'fixtures'),
}
for (const [name, value] of Object.entries(defaults)) process.env[name] ??= value
if (!existsSync(process.env.PELMORA_TEST_HOST)) {
  console.error(`no test host at ${process.env.PELMORA_TEST_HOST}: build it first (cmake --build build)`)
  process.exit(1)
}

const { startHost } = await import('../e2e/harness.mjs')
const host = await startHost()
try {
  writeFileSync(join(ui, MODULE_PATH), renderCommandModule(await registryTable(host)))
  console.log(`wrote ${MODULE_PATH}`)
} finally {
  await host.stop()
}
