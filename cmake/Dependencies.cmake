# Every dependency comes from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(Freetype REQUIRED)
find_package(GIF REQUIRED)

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
# hogweed is nettle's public-key half (Ed25519 for signed file lists).
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle hogweed)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
# Video playback: demuxing, decoding and the conversion to RGBA.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)

add_library(dep::fmt ALIAS fmt::fmt)
add_library(dep::json ALIAS nlohmann_json::nlohmann_json)
add_library(dep::cli11 ALIAS CLI11::CLI11)
add_library(dep::zlib ALIAS ZLIB::ZLIB)
add_library(dep::png ALIAS PNG::PNG)
add_library(dep::curl ALIAS CURL::libcurl)
add_library(dep::luajit ALIAS PkgConfig::LUAJIT)
add_library(dep::nettle ALIAS PkgConfig::NETTLE)
add_library(dep::icu ALIAS PkgConfig::ICU)
add_library(dep::minizip ALIAS PkgConfig::MINIZIP)
add_library(dep::turbojpeg ALIAS PkgConfig::TURBOJPEG)
add_library(dep::egl ALIAS PkgConfig::EGL)
add_library(dep::gles ALIAS PkgConfig::GLESV2)
add_library(dep::vorbisfile ALIAS PkgConfig::VORBISFILE)
add_library(dep::fftw3f ALIAS PkgConfig::FFTW3F)
add_library(dep::sdl2 ALIAS PkgConfig::SDL2)
add_library(dep::bullet ALIAS PkgConfig::BULLET)
add_library(dep::ffmpeg ALIAS PkgConfig::FFMPEG)
add_library(dep::freetype ALIAS Freetype::Freetype)
add_library(dep::gif ALIAS GIF::GIF)

# The Lua C modules the scripts rely on (cjson, LPeg, LuaSocket core). Their pkg-config files
# ask for the PUC Lua package; they link against whichever 5.1 runtime is present, LuaJIT here.
find_library(LUA_CJSON_LIB NAMES lua5.1-cjson REQUIRED)
find_library(LUA_LPEG_LIB NAMES lua5.1-lpeg REQUIRED)
find_library(LUA_SOCKET_LIB NAMES lua5.1-socket REQUIRED)
# LuaSocket's other C parts (mime.core, socket.unix, socket.serial), which its Lua modules require.
find_library(LUA_MIME_LIB NAMES lua5.1-mime REQUIRED)
find_library(LUA_SOCKET_UNIX_LIB NAMES lua5.1-socket-unix REQUIRED)
find_library(LUA_SOCKET_SERIAL_LIB NAMES lua5.1-socket-serial REQUIRED)
# Where Debian puts the Lua parts of those modules (re.lua, socket.lua, ltn12.lua, mime.lua, ...).
set(PETHOST_SYSTEM_LUA_DIR "/usr/share/lua/5.1" CACHE PATH "Folder of the Lua parts of the linked Lua C modules")
add_library(dep_luamods INTERFACE)
target_link_libraries(dep_luamods INTERFACE ${LUA_CJSON_LIB} ${LUA_LPEG_LIB} ${LUA_SOCKET_LIB} ${LUA_MIME_LIB}
  ${LUA_SOCKET_UNIX_LIB} ${LUA_SOCKET_SERIAL_LIB})
target_include_directories(dep_luamods INTERFACE /usr/include/lua5.1)
add_library(dep::luamods ALIAS dep_luamods)

# Dear ImGui as Debian builds it: a static library with its FreeType font builder, which needs
# FreeType at link time.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
# FreeType must follow the archive on the link line (the linker drops unneeded shared libraries).
# CMake keeps one place for the shared library that other targets name too, sometimes before
# the archive; a plain -l item of its own always comes right after it.
set_property(TARGET PkgConfig::IMGUI APPEND PROPERTY INTERFACE_LINK_LIBRARIES Freetype::Freetype -lfreetype)
add_library(dep::imgui ALIAS PkgConfig::IMGUI)

# cpp-httplib as Debian builds it: a compiled library whose header changes with three switches,
# which its pkg-config file carries to every user.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(dep::httplib ALIAS PkgConfig::HTTPLIB)

if(PETHOST_TESTS OR PETHOST_BENCH)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Test peers: the Vorbis encoder makes Ogg fixtures, libsndfile reads and writes WAV beside us.
  pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  add_library(dep::vorbisenc ALIAS PkgConfig::VORBISENC)
  add_library(dep::sndfile ALIAS PkgConfig::SNDFILE)
endif()
if(PETHOST_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
  add_library(dep::xxhash ALIAS PkgConfig::XXHASH)
  # The text-measuring peer of the UI benchmarks; nothing else links it.
  pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
  add_library(dep::sdl2_ttf ALIAS PkgConfig::SDL2_TTF)
endif()
