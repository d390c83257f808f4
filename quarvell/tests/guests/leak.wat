;; A guest that leaks: every frame it grows its memory by one 64 KiB page and writes to every
;; 4 KiB of the new page, so the process's footprint grows with the guest's memory.
(module
  (memory (export "memory") 1)
  (global $next (mut i32) (i32.const 1024))
  (func (export "allocate_vec_u8") (param $size i32) (result i32)
    (local $p i32)
    (local.set $p (global.get $next))
    (global.set $next (i32.add (global.get $next) (local.get $size)))
    (local.get $p))
  (func (export "mavik_init"))
  (func (export "mavik_frame") (result i32)
    (local $page i32)
    (local $at i32)
    (local.set $page (memory.grow (i32.const 1)))
    (if (i32.ge_s (local.get $page) (i32.const 0))
      (then
        (local.set $at (i32.mul (local.get $page) (i32.const 65536)))
        (block $done
          (loop $touch
            (i32.store8 (local.get $at) (i32.const 1))
            (local.set $at (i32.add (local.get $at) (i32.const 4096)))
            (br_if $done (i32.eq (i32.rem_u (local.get $at) (i32.const 65536)) (i32.const 0)))
            (br $touch)))))
    (i32.const -1)))
