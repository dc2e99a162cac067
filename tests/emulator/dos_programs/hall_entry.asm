; A DOS .EXE of the tests, standing in for the game: reads KUBARIX.CFG from
; the current directory and writes one hall-of-fame record as place 1 of
; WALHALLA.DAT there (the file is made when missing). The record tells what
; it read: its score is 10 * (the sum of the four key codes) + GraphicsMode,
; its level 10 * GridColor + FrameColor. Without a readable
; KUBARIX.CFG it ends with exit code 1 and writes nothing.
;
; nasm -f bin hall_entry.asm -o KUBARIX.EXE

bits 16
org 0

; The MZ header: two paragraphs, no relocations; code and data in one
; segment right after it, the stack behind them.
header:
  db 'MZ'
  dw image_size % 512           ; bytes in the last 512-byte page
  dw (image_size + 511) / 512   ; pages in the file, the header included
  dw 0                          ; relocations
  dw header_size / 16           ; header size in paragraphs
  dw 16                         ; extra paragraphs wanted: the stack
  dw 0FFFFh                     ; extra paragraphs at most
  dw 0                          ; SS, relative to the load segment
  dw (code_size + 256) & 0FFFEh ; SP: in the extra paragraphs, even
  dw 0                          ; checksum (unused)
  dw 0                          ; IP
  dw 0                          ; CS, relative to the load segment
  dw 1Ch                        ; where relocations would start
  dw 0                          ; overlay number
  times 32 - ($ - $$) db 0
header_size equ $ - $$

; The code, addressed from its own start.
section code vstart=0 follows=.text
start:
  push cs
  pop ds

  ; Read the 13-byte configuration.
  mov ax, 3D00h                 ; open for reading
  mov dx, config_name
  int 21h
  jc fail
  mov bx, ax
  mov ah, 3Fh
  mov cx, 13
  mov dx, config
  int 21h
  jc fail
  cmp ax, 13
  jne fail
  mov ah, 3Eh
  int 21h

  ; Score: 10 * (the four key codes added up) + GraphicsMode, 32 bits.
  mov ax, [config + 0]
  add ax, [config + 2]
  add ax, [config + 4]
  add ax, [config + 6]
  mov cx, 10
  mul cx
  xor bh, bh
  mov bl, [config + 8]
  add ax, bx
  adc dx, 0
  mov [entry_score], ax
  mov [entry_score + 2], dx

  ; Level: 10 * GridColor + FrameColor.
  mov al, [config + 11]
  mov bl, 10
  mul bl
  xor bh, bh
  mov bl, [config + 9]
  add ax, bx
  mov [entry_level], ax

  ; Place 1 of the hall of fame: open it for writing, or make it.
  mov ax, 3D01h
  mov dx, hall_name
  int 21h
  jnc .opened
  mov ah, 3Ch
  xor cx, cx
  mov dx, hall_name
  int 21h
  jc fail
.opened:
  mov bx, ax
  mov ah, 40h
  mov cx, 22
  mov dx, entry
  int 21h
  jc fail
  mov ah, 3Eh
  int 21h
  mov ax, 4C00h
  int 21h

fail:
  mov ax, 4C01h
  int 21h

config_name db 'KUBARIX.CFG', 0
hall_name db 'WALHALLA.DAT', 0

; The record: name, score, mode, level.
entry:
  db 6, 'DOSBOX', 0, 0, 0, 0, 0, 0
entry_score:
  dd 0
  db 2, 'MA'
entry_level:
  dw 0

config:
  times 13 db 0

code_size equ $ - start
image_size equ header_size + code_size
