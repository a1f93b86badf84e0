# The page's files, embedded in vt310-web at build time and served from memory: each is
# answered at "/" and its name ("/" answers index.html).
set(VT310_WEB_PAGE_FILES
  index.html
)
