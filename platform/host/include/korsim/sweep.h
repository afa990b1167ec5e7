// The stand-in host's sweep operator (zsweep, vector 11 slot 2).
//
// zsweep(matrix, k, n, status, params, threshold) sweeps a packed symmetric
// matrix (upper triangle by columns) on pivot k, symmetrically: with
// d = a(k,k), every a(i,j) with i, j != k becomes a(i,j) - a(i,k)·a(k,j)/d,
// every a(i,k) becomes a(i,k)/d and a(k,k) becomes -1/d; status[k] then
// becomes '1'.  Swept on a covariance matrix, column k holds the regression
// coefficients on variable k and the rest the residual covariances.
//
// It refuses (changes nothing, answers 1) when k is outside 0 ... n-1,
// status[k] is not '0', a(k,k) is not finite or |a(k,k)| is not above
// |threshold|, and always in the refuse mode.  params is not used.
#pragma once

namespace korsim {

enum class SweepMode { Sweep, Refuse };
// The mode of this host (Sweep when a host starts).
void set_sweep_mode(SweepMode m);

}  // namespace korsim
