# The toolkit's own sources live in its subfolders, each listing its sources in its
# sources.cmake; this folder has none of its own.
set(SUBSYSTEM_SOURCES)
