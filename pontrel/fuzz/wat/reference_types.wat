;; Reference and vector types in signatures, and a custom section the reader skips.
(module
  (import "env" "ref" (func (param externref funcref) (result externref)))
  (func (export "v") (param v128) (result v128) (local.get 0))
  (@custom "name-me" "hello"))
