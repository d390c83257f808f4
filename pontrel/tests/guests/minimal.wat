;; The smallest complete guest: memory, allocator, init and a frame that returns -1.
(module
  (memory (export "memory") 1)
  (global $next (mut i32) (i32.const 1024))
  (func (export "allocate_vec_u8") (param $size i32) (result i32)
    (local $p i32)
    (local.set $p (global.get $next))
    (global.set $next (i32.add (global.get $next) (local.get $size)))
    (local.get $p))
  (func (export "mavik_init"))
  (func (export "mavik_frame") (result i32) (i32.const -1)))
