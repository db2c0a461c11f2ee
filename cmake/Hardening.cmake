# SPDX-License-Identifier: GPL-2.0-or-later
# The optimized builds are hardened as Debian builds its packages: fortified
# libc calls, a stack protector, a position-independent executable, and
# relocations resolved at start-up into read-only memory. The sanitizer and
# fuzzing builds are left as they are (fortified calls hide memory errors
# from AddressSanitizer), and so are builds without the optimizer, which
# _FORTIFY_SOURCE needs.
string(TOUPPER "${CMAKE_BUILD_TYPE}" kinotrail_build_type)
if(NOT KINOTRAIL_SANITIZE AND NOT KINOTRAIL_FUZZ
   AND kinotrail_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
  set(KINOTRAIL_HARDENED ON)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # -U first: some compilers define their own level already.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
else()
  set(KINOTRAIL_HARDENED OFF)
endif()
