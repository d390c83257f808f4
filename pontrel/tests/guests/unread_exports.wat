;; A guest that exports more than the host reads: helper functions, a global and a table. Its
;; frame returns what its helpers compute, negated (-5: no texture).
(module
  (memory (export "memory") 1)
  (global (export "a_global") i32 (i32.const 7))
  (table (export "a_table") 1 funcref)
  (global $next (mut i32) (i32.const 1024))
  (func $helper (export "helper") (result i32) (i32.const 5))
  (func $other (export "other_helper") (result i32) (call $helper))
  (func (export "allocate_vec_u8") (param $size i32) (result i32)
    (local $p i32)
    (local.set $p (global.get $next))
    (global.set $next (i32.add (global.get $next) (local.get $size)))
    (local.get $p))
  (func (export "mavik_init"))
  (func (export "mavik_frame") (result i32) (i32.sub (i32.const 0) (call $other))))
