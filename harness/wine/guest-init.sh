#!/bin/sh
# /init of the Windows stage's guest (scripts/test-windows-kernel): loads the
# USB HID stack and the 9p file system, builds a root of this machine's own
# /usr and /etc (read-only) with the stage's folder beside them, and runs
# harness/wine/guest-check.sh there: Wine and its HID stack against the
# receiver model on real usbhid. The guest always powers off.
export PATH=/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1

for m in configfs usb-common usbcore udc-core libcomposite usb_f_hid; do
  insmod /lib/modules/$m.ko || echo "wine-guest: insmod $m failed"
done
insmod /lib/modules/dummy_hcd.ko num=2 || echo "wine-guest: insmod dummy_hcd failed"
for m in hid hid-generic usbhid uhid virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci \
  netfs fscache 9pnet 9pnet_virtio 9p; do
  insmod /lib/modules/$m.ko || echo "wine-guest: insmod $m failed"
done
ip link set lo up

r=/root-fs
mkdir -p $r
mount -t tmpfs -o size=256m tmpfs $r
mkdir -p $r/usr $r/etc $r/stage $r/proc $r/sys $r/dev $r/tmp $r/run $r/root
# The host's /usr and /etc are only read; loose caching makes Wine's many
# small reads of them cheap. The stage's folder is written (the prefix, results).
nine="trans=virtio,version=9p2000.L,msize=262144"
mount -t 9p -o $nine,ro,cache=loose usr $r/usr &&
  mount -t 9p -o $nine,ro,cache=loose etc $r/etc &&
  mount -t 9p -o $nine,cache=mmap stage $r/stage || echo "wine-guest: a 9p mount failed"
for d in bin sbin lib lib64; do ln -s usr/$d $r/$d; done
mount -t proc proc $r/proc
mount -t sysfs sysfs $r/sys
mount -t configfs none $r/sys/kernel/config
mount -t devtmpfs devtmpfs $r/dev
mkdir -p $r/dev/pts $r/dev/shm
mount -t devpts devpts $r/dev/pts
mount -t tmpfs tmpfs $r/dev/shm
chmod 1777 $r/tmp
chroot $r /bin/bash /stage/guest-check.sh
sync
poweroff -f
