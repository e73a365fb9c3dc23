#!/bin/sh
# Installs the build into a scratch prefix and builds examples/list-members
# against the installed library as a user would: with CMake's find_package
# (the shared and the static library) and with make and pkg-config; each
# program must run and say the library's version. The shared library must
# carry its SONAME and export the API alone.
#   library_check.sh BUILD_DIR SOURCE_DIR SCRATCH LIBDIR VERSION C_COMPILER [FLAGS]
# FLAGS are the build's compile flags (a sanitized build's consumers are
# sanitized too); a sanitized build skips the fully static link.
set -eu
build=$1 source=$2 scratch=$3 libdir=$4 version=$5 cc=$6 flags=${7:-}
rm -rf "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/mdtprs/mdtprs.h "$libdir/libmdtprs.a" "$libdir/libmdtprs.so" "$libdir/libmdtprs.so.0" \
         "$libdir/cmake/mdtprs/mdtprsConfig.cmake" "$libdir/cmake/mdtprs/mdtprsConfigVersion.cmake" \
         "$libdir/cmake/mdtprs/mdtprsTargets.cmake" "$libdir/pkgconfig/mdtprs.pc"; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
soname=$(readelf -d "$prefix/$libdir/libmdtprs.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libmdtprs.so.0 ] || { echo "SONAME is '$soname', not libmdtprs.so.0"; exit 1; }
cmake -DNM=nm -DLIBRARY="$prefix/$libdir/libmdtprs.so" -P "$source/cmake/library_symbols.cmake"

expect="libmdtprs $version"
check() {  # check LABEL PROGRAM
    said=$(cd "$source/examples" && "$2" sample.mdt) || { echo "$1: the consumer failed"; exit 1; }
    [ "$(printf '%s\n' "$said" | head -n 1)" = "$expect" ] ||
        { echo "$1: the consumer said '$said', not '$expect'"; exit 1; }
    # Then the sample through the API: its format and its four members.
    [ "$(printf '%s\n' "$said" | sed -n 2p)" = "sample.mdt: mdt, 4 members" ] &&
        [ "$(printf '%s\n' "$said" | sed -n '$p')" = "3 MIXED.DAT 3000" ] ||
        { echo "$1: the consumer listed the sample as '$said'"; exit 1; }
}
for kind in shared static; do
    static=OFF
    [ $kind = static ] && static=ON
    cmake -S "$source/examples/list-members" -B "$scratch/cmake-$kind" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DLIST_MEMBERS_STATIC=$static >/dev/null
    cmake --build "$scratch/cmake-$kind" >/dev/null
    check "find_package, $kind" "$scratch/cmake-$kind/list-members"
done
# The static program holds the library: nothing of it is loaded.
if readelf -d "$scratch/cmake-static/list-members" | grep -q 'libmdtprs\.so'; then
    echo "find_package, static: the program needs libmdtprs.so"; exit 1
fi

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
mkdir "$scratch/make"
# The build's flags come in from the environment, so that the Makefile adds
# pkg-config's to them.
CFLAGS=$flags LDFLAGS=$flags make -s -C "$scratch/make" -f "$source/examples/list-members/Makefile" \
    VPATH="$source/examples/list-members" CC="$cc" >/dev/null
LD_LIBRARY_PATH="$prefix/$libdir"
export LD_LIBRARY_PATH
check "pkg-config, shared" "$scratch/make/list-members"
case "$flags" in
*-fsanitize*) ;;
*)
    mkdir "$scratch/make-static"
    make -s -C "$scratch/make-static" -f "$source/examples/list-members/Makefile" \
        VPATH="$source/examples/list-members" CC="$cc" STATIC=1 >/dev/null
    check "pkg-config, static" "$scratch/make-static/list-members" ;;
esac
rm -rf "$scratch"
echo "the installed library builds the example with find_package and with pkg-config"
