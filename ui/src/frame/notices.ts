// Where the page's notifications and messages stand: below the title bar
// (48 px high), so its buttons stay clickable while one shows.
export const TITLE_BAR_HEIGHT_PX = 48
export const PAGE_NOTICE_STYLE = { top: `${TITLE_BAR_HEIGHT_PX + 8}px` }

// How long an error notification stays when nobody closes it.
export const ERROR_NOTICE_MS = 10_000
