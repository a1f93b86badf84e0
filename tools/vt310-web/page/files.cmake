# The page's files, embedded into vt310-web at build time and served under their own names.
set(VT310_WEB_PAGE_FILES index.html page.js page.css texts-pl.js icon.svg)
