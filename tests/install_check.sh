#!/bin/sh
# Installs the build into a scratch prefix, checks the installed layout, and
# runs the installed mdtunpack and prsunpack on the shipped samples: their
# listings and files must equal what the built programs give; the installed
# mdtpack and prspack rebuild the samples from those files byte for byte.
#   install_check.sh BUILD_DIR SOURCE_DIR SCRATCH [EMULATOR]
# EMULATOR (words split at spaces) starts the programs of a cross build.
set -eu
build=$1 source=$2 scratch=$3 emulator=${4:-}
rm -rf "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/mdtunpack bin/prsunpack bin/mdtpack bin/prspack bin/mdtprs \
         share/man/man1/mdtunpack.1.gz share/man/man1/prsunpack.1.gz \
         share/man/man1/mdtpack.1.gz share/man/man1/prspack.1.gz share/man/man1/mdtprs.1.gz \
         share/bash-completion/completions/mdtprs \
         share/doc/unpackers/README.md share/doc/unpackers/mdtprs.schema.json \
         share/doc/unpackers/copyright; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
for page in mdtunpack prsunpack mdtpack prspack mdtprs; do
    gzip -dc "$prefix/share/man/man1/$page.1.gz" | cmp - "$source/man/$page.1"
done
for kind in mdt prs; do
    for which in installed built; do
        if [ $which = installed ]; then exe=$prefix/bin/${kind}unpack; else exe=$build/bin/${kind}unpack; fi
        mkdir -p "$scratch/$kind-$which"
        # shellcheck disable=SC2086 # the emulator's words are meant to split
        (cd "$scratch/$kind-$which" && $emulator "$exe" "$source/examples/sample.$kind" >../$kind-$which.out)
    done
    cmp "$scratch/$kind-installed.out" "$scratch/$kind-built.out"
    diff -r "$scratch/$kind-installed" "$scratch/$kind-built"
    [ "$(ls "$scratch/$kind-installed" | wc -l)" -eq 4 ] || { echo "$kind: not 4 members"; exit 1; }
    # shellcheck disable=SC2086
    $emulator "$prefix/bin/${kind}pack" --from "$source/examples/sample.$kind" \
        "$scratch/rebuilt.$kind" "$scratch/$kind-installed"
    cmp "$scratch/rebuilt.$kind" "$source/examples/sample.$kind"
    # The installed mdtprs: the same files into a folder, the same rebuild.
    # shellcheck disable=SC2086
    $emulator "$prefix/bin/mdtprs" extract --names=raw -C "$scratch/$kind-mdtprs" \
        "$source/examples/sample.$kind"
    diff -r "$scratch/$kind-mdtprs" "$scratch/$kind-built"
    # shellcheck disable=SC2086
    $emulator "$prefix/bin/mdtprs" rebuild --names=raw "$source/examples/sample.$kind" \
        "$scratch/mdtprs.$kind" "$scratch/$kind-mdtprs"
    cmp "$scratch/mdtprs.$kind" "$source/examples/sample.$kind"
done
rm -rf "$scratch"
echo "installed programs unpack the samples as the built ones do and pack them again"
