;; A guest that leaks: every frame it grows its memory by 1 MiB (16 pages of 64 KiB) and writes to
;; every 4 KiB of the new part, so the process's footprint grows with the guest's memory. The leak
;; is large beside what the rest of the process may give back at once (the heap, the software
;; rasterizer's buffers: 17 MiB was seen in one step). A step down of 25 MiB in the middle of a
;; 4 s recording cancels about 37 MiB of steady growth in its slope; at 1 MiB a frame the growth
;; is 240 MiB at 60 frames a second, and still more than that step cancels at 10.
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
    (local $end i32)
    (local.set $page (memory.grow (i32.const 16)))
    (if (i32.ge_s (local.get $page) (i32.const 0))
      (then
        (local.set $at (i32.mul (local.get $page) (i32.const 65536)))
        (local.set $end (i32.add (local.get $at) (i32.const 1048576)))
        (block $done
          (loop $touch
            (i32.store8 (local.get $at) (i32.const 1))
            (local.set $at (i32.add (local.get $at) (i32.const 4096)))
            (br_if $done (i32.ge_u (local.get $at) (local.get $end)))
            (br $touch)))))
    (i32.const -1)))
