#!/bin/sh
# Installs the build into a scratch prefix, checks the installed layout, and
# runs the installed mdtunpack and prsunpack on the shipped samples: their
# listings and files must equal what the built programs give.
#   install_check.sh BUILD_DIR SOURCE_DIR SCRATCH
set -eu
build=$1 source=$2 scratch=$3
rm -rf "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/mdtunpack bin/prsunpack share/man/man1/mdtunpack.1 share/man/man1/prsunpack.1 \
         share/doc/unpackers/README.md share/doc/unpackers/LICENSE; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
for kind in mdt prs; do
    for which in installed built; do
        if [ $which = installed ]; then exe=$prefix/bin/${kind}unpack; else exe=$build/bin/${kind}unpack; fi
        mkdir -p "$scratch/$kind-$which"
        (cd "$scratch/$kind-$which" && "$exe" "$source/examples/sample.$kind" >../$kind-$which.out)
    done
    cmp "$scratch/$kind-installed.out" "$scratch/$kind-built.out"
    diff -r "$scratch/$kind-installed" "$scratch/$kind-built"
    [ "$(ls "$scratch/$kind-installed" | wc -l)" -eq 4 ] || { echo "$kind: not 4 members"; exit 1; }
done
rm -rf "$scratch"
echo "installed programs unpack the samples as the built ones do"
