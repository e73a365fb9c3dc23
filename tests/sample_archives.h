// The small archives shipped in examples/, made by the builder so that
// tests can check the shipped files are current.
#pragma once

#include "tests/archive_builder.h"

Bytes sample_mdt_archive();
Bytes sample_prs_archive();
