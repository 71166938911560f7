# Writes the installer's list: one line per file, the name in the distribution folder, a blank,
# the name in the target directory; no blank line.
set(text "")
foreach(f ${FILES})
  string(APPEND text "${f} ${f}\n")
endforeach()
file(WRITE ${DIR}/setup.lst "${text}")
