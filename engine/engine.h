#pragma once

#include <cstddef>
#include <cstdint>

// The module's exports, by these names. Natively (bench/engine_native.cpp times the same
// code) they are plain functions.
#if defined(__wasm__)
#define GAS_EXPORT(name) __attribute__((export_name(name)))
#else
#define GAS_EXPORT(name)
#endif

// The engine's functions as the page calls them (engine/engine-api.js wraps them). A run:
// gas_start, gas_steps as often as wanted, gas_finish; between calls the page takes the
// bytes written so far (data and size) and then drops them (taken).
extern "C" {
void GasStart(double second);
void GasSteps(std::int32_t n);
void GasFinish();
const char* GasConsoleData();
std::size_t GasConsoleSize();
const char* GasSnapshotData();
std::size_t GasSnapshotSize();
void GasConsoleTaken();
void GasSnapshotTaken();
}
