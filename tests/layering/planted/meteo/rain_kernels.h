/*
 * Declares one free function over doubles that may not throw.
 */
#pragma once

double Rain(double precipitation) noexcept;  // [mm]
