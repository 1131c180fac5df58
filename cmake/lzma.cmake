# LZMA for ZIP entries of method 14. The decoder is the LZMA SDK's (public
# domain: C/LzmaDec.c, about 9 KB in the 32-bit program), unpacked
# by scripts/install.sh from Debian's 7zip source package and built here for
# every target, so the installer and the native inspector, tests and fuzz
# targets run the same decoder. The encoder, in the native packer only, is
# the same SDK's (C/LzmaEnc.c with its match finder), each encoder's match
# finder on threads of its own beside it (C/LzFindMt.c): the same bytes as
# one thread makes, for a third less processor time (its search of the
# binary tree is the SDK's faster one, C/LzFindOpt.c). The packer runs one
# encoder per core itself.
set(LZMA_SDK_DIR ${BOOTSTRAP_DEPS_DIR}/lzma)
if(NOT EXISTS ${LZMA_SDK_DIR}/LzmaDec.c)
  message(FATAL_ERROR "LZMA SDK sources missing in ${LZMA_SDK_DIR}: run scripts/install.sh")
endif()
add_library(lzmadec STATIC ${LZMA_SDK_DIR}/LzmaDec.c)
target_include_directories(lzmadec SYSTEM PUBLIC ${LZMA_SDK_DIR})
# Optimised for size: the decoder's loop is as fast at -Os as at -O2 (40 MB
# of DLLs: 503 against 492 ms), and 2 KB smaller in the 32-bit program.
target_compile_options(lzmadec PRIVATE -Os -w -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections)

if(NOT WIN32)
  if(NOT EXISTS ${LZMA_SDK_DIR}/LzFindMt.c)
    message(FATAL_ERROR "LZMA SDK's match finder threads missing in ${LZMA_SDK_DIR}: run scripts/install.sh")
  endif()
  find_package(Threads REQUIRED)
  add_library(lzmaenc STATIC ${LZMA_SDK_DIR}/LzmaEnc.c ${LZMA_SDK_DIR}/LzFind.c ${LZMA_SDK_DIR}/LzFindMt.c
                             ${LZMA_SDK_DIR}/LzFindOpt.c ${LZMA_SDK_DIR}/Threads.c ${LZMA_SDK_DIR}/CpuArch.c)
  target_include_directories(lzmaenc SYSTEM PUBLIC ${LZMA_SDK_DIR})
  target_link_libraries(lzmaenc PUBLIC Threads::Threads)
  # The packer's time goes here: optimised for speed, and never under the
  # sanitizers (a library's own code, as zlib's).
  target_compile_options(lzmaenc PRIVATE -O2 -w -fno-sanitize=all)
endif()
