import { describe, expect, it, vi } from 'vitest'
import { createAboutInfo, runsOnText } from '@/views/about/aboutInfo'
import { openSourceEntries, REPOSITORIES } from '@/views/about/openSource'
import manifest from '../../package.json'

const launcher = (answers: Record<string, unknown>) => {
  const calls: string[] = []
  const invoke = (async (cmd: string) => {
    calls.push(cmd)
    const answer = answers[cmd]
    if (answer instanceof Error) throw answer.message
    return answer
  }) as never
  return { invoke, calls }
}

describe('about facts', () => {
  it.each([
    [
      'all answer',
      { get_dkz_version: '0.9.1', get_system_info: 'linux-x86_64', get_build_info: 'build.1' },
      { version: '0.9.1', arch: 'linux-x86_64', build: 'build.1' },
      ['get_dkz_version', 'get_dkz_version', 'get_system_info', 'get_build_info'],
    ],
    [
      'the version fails: it says so and nothing further is asked',
      { get_dkz_version: new Error('x'), get_system_info: 'linux-x86_64' },
      { version: '获取失败', arch: '', build: '' },
      ['get_dkz_version', 'get_dkz_version'],
    ],
    [
      'the system fails: the build is not asked, the rest stays',
      { get_dkz_version: '0.9.1', get_system_info: new Error('x'), get_build_info: 'build.1' },
      { version: '0.9.1', arch: '', build: '' },
      ['get_dkz_version', 'get_dkz_version', 'get_system_info'],
    ],
  ])('%s', async (_what, answers, shown, asked) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { invoke, calls } = launcher(answers)
    const about = createAboutInfo({ invoke, signal: new AbortController().signal })
    await about.setUp()
    await about.mounted()
    expect({ ...about.state }).toEqual(shown)
    expect(calls).toEqual(asked)
    errors.mockRestore()
  })

  it('answers after the view is left change nothing', async () => {
    const left = new AbortController()
    const { invoke } = launcher({ get_dkz_version: '0.9.1', get_system_info: 'linux-x86_64', get_build_info: 'b' })
    const about = createAboutInfo({ invoke, signal: left.signal })
    const setUp = about.setUp()
    left.abort()
    await setUp
    await about.mounted()
    expect(about.state.version).toBe('v0.1')
  })
})

describe('open-source list', () => {
  it('names every runtime dependency of the page with its range and repository', () => {
    const entries = openSourceEntries(manifest.dependencies)
    expect(entries.map((entry) => entry.title).sort()).toEqual(
      Object.entries(manifest.dependencies).map(([name, range]) => `${name}@${range}`).sort(),
    )
    for (const entry of entries) expect(entry.repository, entry.title).toMatch(/^https:\/\/github\.com\/[\w.-]+\/[\w.-]+$/)
    expect(Object.keys(REPOSITORIES).sort()).toEqual(Object.keys(manifest.dependencies).sort())
  })

  it('a component without a known repository still shows, with an empty address', () => {
    expect(openSourceEntries({ zod: '^4.0.0', vue: '3.5.0' })).toEqual([
      { title: 'vue@3.5.0', repository: 'https://github.com/vuejs/core' },
      { title: 'zod@^4.0.0', repository: '' },
    ])
  })
})

describe('the about text', () => {
  // Says what is true of the build that shows it, not of every build.
  it.each([
    ['linux-x86_64', '这份构建运行在 Linux 上。'],
    ['windows-x86_64', '这份构建运行在 Windows 上。'],
    ['macos-aarch64', '这份构建运行在 macOS 上。'],
    ['', ''],
    ['plan9-mips', ''],
  ])('%j: %j', (info, text) => expect(runsOnText(info)).toBe(text))
})
