// The page's engines (WebKitGTK, Chromium) have ResizeObserver: the built
// page drops the kit's stand-in for engines without one.
export const ResizeObserver = window.ResizeObserver
