#pragma once

// Ranges the service accepts for cabinets. The generator of demo and
// benchmark databases keeps to them, so every connection it writes can be
// edited through "connect" afterwards.
constexpr int kMinCabinetId = 1;
constexpr int kMaxCabinetId = 99;
constexpr int kMaxLayers = 100;
constexpr int kMaxColumns = 1000;
constexpr int kMaxSubColumns = 100;
